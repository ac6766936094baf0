/*
 * Exercises the way from the editor's document to an exported Lottie file: editor fields are
 * removed, animated paths are brought into array form, the JSON is written with indentation and a
 * file name is derived from the document's name. Writing includes the stripping, so a locked flag
 * passed to writeLottie does not reach the text.
 */
#include "engine/model/lottie_writer.h"

#include "engine/model/tests/model_test_support.h"

namespace qm::model {
namespace {

using testing::compact;
using testing::J;

// The fields go from layers, including those inside assets, and _sig goes from the asset itself.
// The locked inside custom stays, because removal depends on where a field sits and not on its
// name alone.
TEST(StripEditorFields, RemovesEditorOnlyFieldsEverywhere) {
  Value doc =
      J(R"({"layers":[{"ind":1,"locked":true,"crop":{"x":0,"y":0,"w":0.5,"h":0.5},"nm":"a"}],
    "assets":[{"id":"image_1","p":"","e":1,"_sig":"3:1"},{"id":"comp_0","layers":[{"ind":1,"locked":false,"custom":{"locked":1}}]}]})");
  EXPECT_EQ(
      compact(stripEditorFields(doc)),
      R"({"layers":[{"ind":1,"nm":"a"}],"assets":[{"id":"image_1","p":"","e":1},{"id":"comp_0","layers":[{"ind":1,"custom":{"locked":1}}]}]})");
  // The input is untouched.
  EXPECT_TRUE(doc["layers"][0].contains("locked"));
}

// A bare path object in s or e becomes an array with one element. The two nested groups check that
// shapes are searched in depth, and the second mask key checks that nothing is wrapped twice.
TEST(StripEditorFields, WrapsBarePathKeysOfMasksAndNestedShapePaths) {
  const char* path = R"({"v":[[0,0],[1,1]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]],"c":false})";
  std::string doc =
      std::string(R"({"layers":[{"ind":1,"masksProperties":[{"pt":{"a":1,"k":[{"t":0,"s":)") +
      path + R"(,"e":)" + path + R"(},{"t":5,"s":[)" + path + R"(]}]}}],
      "shapes":[{"ty":"gr","it":[{"ty":"gr","it":[{"ty":"sh","ks":{"a":1,"k":[{"t":0,"s":)" +
      path + R"(}]}}]}]},{"ty":"sh","ks":{"a":0,"k":)" + path + R"(}}]}]})";
  Value out = stripEditorFields(J(doc));
  const Value& maskKeys = out["layers"][0]["masksProperties"][0]["pt"]["k"];
  EXPECT_TRUE(maskKeys[0]["s"].is_array());
  EXPECT_TRUE(maskKeys[0]["e"].is_array());
  EXPECT_EQ(maskKeys[1]["s"].size(), 1u);  // already wrapped: unchanged
  const Value& nested = out["layers"][0]["shapes"][0]["it"][0]["it"][0]["ks"]["k"][0]["s"];
  ASSERT_TRUE(nested.is_array());
  EXPECT_EQ(nested.size(), 1u);
  EXPECT_TRUE(out["layers"][0]["shapes"][1]["ks"]["k"].is_object());  // static paths stay bare
}

TEST(WriteLottie, IndentsByTwoSpaces) {
  EXPECT_EQ(writeLottie(J(R"({"v":"5","layers":[{"ind":1,"locked":true}],"assets":[]})")),
            "{\n  \"v\": \"5\",\n  \"layers\": [\n    {\n      \"ind\": 1\n    }\n  ],\n  "
            "\"assets\": []\n}");
}

// Spaces, hyphens, underscores and the Chinese characters stay, while dots, slashes, backslashes,
// colons and é each become an underscore.
TEST(ExportFileName, ReplacesUnsafeCharacters) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"My anim/v2: final", "My anim_v2_ final.json"},
      {"", "animation.json"},
      {"动画 一", "动画 一.json"},
      {"é-ok_1", "_-ok_1.json"},
      {"a\xF0\x9F\x98\x80"
       "b",
       "a__b.json"},  // one replacement per UTF-16 unit
      {"..\\x", "___x.json"},
  };
  for (const Case& c : cases) {
    Value doc = Value::object({{"nm", c.name}});
    EXPECT_EQ(exportFileName(doc, "json"), c.file) << c.name;
  }
  // A name that is not a string falls back to the same default as an empty one.
  EXPECT_EQ(exportFileName(J(R"({"nm":5})"), "lottie"), "animation.lottie");
}

}  // namespace
}  // namespace qm::model
