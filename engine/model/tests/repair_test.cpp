/*
 * Checks the repair pass that turns a loosely formed project into one the model can rely on, and
 * the text import that runs it. Repair fills in top-level fields, gives layers unique ids, derives
 * missing animation flags and completes keyframes, in the main layers as well as in those of
 * assets. It returns a new value, keeps parts that need no change identical, and changes nothing
 * on a second run.
 */
#include "engine/model/repair.h"

#include "engine/model/acceptance.h"
#include "engine/model/tests/model_test_support.h"
#include "engine/model/text_keys.h"

namespace qm::model {
namespace {

using testing::compact;
using testing::J;

// The object under assets is replaced where it stands, while the missing ip is appended at the
// end. The comparison is on text, so it pins that member order as well.
TEST(Repair, MissingIpAndAssetsAreFilledIn) {
  Value doc = normalizeProject(J(R"({"layers":[],"fr":30,"op":10,"w":5,"h":5,"assets":{}})"));
  EXPECT_EQ(compact(doc), R"({"layers":[],"fr":30,"op":10,"w":5,"h":5,"assets":[],"ip":0})");
}

// Values in use are collected before new ones are handed out. Here 3 and 5 are taken by layers and
// 1 by a parent reference, so the second 3 becomes 2 and the layer without an id becomes 4.
// Handing out 1 would suddenly give the last layer a parent.
TEST(Repair, DuplicateAndMissingIdsSkipEveryReferencedValue) {
  Value doc = normalizeProject(
      J(R"({"ip":0,"assets":[],"layers":[{"ind":3},{"ind":3},{"nm":"x"},{"ind":5,"parent":1}]})"));
  std::vector<double> ids;
  for (const Value& l : doc["layers"].items()) ids.push_back(l["ind"].as_number());
  EXPECT_EQ(ids, (std::vector<double>{3, 2, 4, 5}));
  EXPECT_EQ(doc["layers"][3]["parent"].as_number(), 1);  // references are not rewritten
}

// 1.5 is not a valid id and the second 1 is a duplicate; with 1 kept for the middle layer, they
// become 2 and 3. The main list also uses 1, which is no clash because ids only have to be unique
// within their own list.
TEST(Repair, IdsOfEachAssetListAreRepairedOnTheirOwn) {
  Value doc = normalizeProject(J(
      R"({"ip":0,"layers":[{"ind":1}],"assets":[{"id":"c","layers":[{"ind":1.5},{"ind":1},{"ind":1}]}]})"));
  std::vector<double> ids;
  for (const Value& l : doc["assets"][0]["layers"].items()) ids.push_back(l["ind"].as_number());
  EXPECT_EQ(ids, (std::vector<double>{2, 1, 3}));
  EXPECT_EQ(doc["layers"][0]["ind"].as_number(), 1);
}

// A single entry that looks like a key is not enough: {"t":0} followed by {"s":1} still gives 0. A
// stored flag wins even where k suggests the opposite, as the last row shows.
TEST(Repair, AnimatedFlagFollowsTheShapeOfK) {
  struct Case {
    const char* prop;
    const char* repaired;
  } cases[] = {
      {R"({"k":[{"t":0,"s":[1]}]})", R"({"k":[{"t":0,"s":[1]}],"a":1})"},
      {R"({"k":5})", R"({"k":5,"a":0})"},
      {R"({"k":[1,2]})", R"({"k":[1,2],"a":0})"},
      {R"({"k":[]})", R"({"k":[],"a":0})"},
      {R"({"k":[{"t":0},{"s":1}]})", R"({"k":[{"t":0},{"s":1}],"a":0})"},
      {R"({"a":0,"k":[{"t":0,"s":[1]}]})",
       R"({"a":0,"k":[{"t":0,"s":[1]}]})"},  // an existing flag is kept
  };
  for (const Case& c : cases) {
    // Repair works on whole projects, so each property is spliced in as the opacity of an
    // otherwise complete layer.
    Value doc = normalizeProject(
        J(std::string(R"({"ip":0,"assets":[],"layers":[{"ind":1,"ks":{"o":)") + c.prop + "}}]}"));
    EXPECT_EQ(compact(doc["layers"][0]["ks"]["o"]), c.repaired) << c.prop;
  }
}

// Text documents are always a key list; only several documents make keyed text.
TEST(Repair, ASingleTextDocumentIsNotAnimated) {
  struct Case {
    const char* d;
    int flag;
  } cases[] = {
      {R"({"k":[{"s":{"t":"Hi","s":20},"t":0}]})", 0},
      {R"({"k":[{"s":{"t":"Hi","s":20},"t":0},{"s":{"t":"Yo","s":20},"t":30}]})", 1},
      {R"({"a":1,"k":[{"s":{"t":"Hi","s":20},"t":12}]})", 1},  // a stored flag is kept
  };
  for (const Case& c : cases) {
    // The text layer sits inside an asset, so this also shows that repair reaches nested
    // compositions.
    Value doc = normalizeProject(J(std::string(R"({"ip":0,"assets":[{"id":"comp_0","layers":[)") +
                                   R"({"ind":1,"ty":5,"t":{"d":)" + c.d + "}}]}],\"layers\":[]}"));
    const Value& d = doc["assets"][0]["layers"][0]["t"]["d"];
    EXPECT_EQ(d["a"].as_number(), c.flag) << c.d;
    EXPECT_EQ(isTextAnimated(doc["assets"][0]["layers"][0]), c.flag == 1) << c.d;
  }
  // An edit away from the document's frame changes the document instead of adding a key.
  Value layer = normalizeProject(J(
      R"({"ip":0,"assets":[],"layers":[{"ind":1,"ty":5,"t":{"d":{"k":[{"s":{"t":"Hi","s":20},"t":0}]}}}]})"))
      ["layers"][0];
  auto w = writableTextDoc(layer, 40);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->layer["t"]["d"]["k"].size(), 1u);
  // Repair stays idempotent.
  Value once = normalizeProject(J(
      R"({"ip":0,"assets":[],"layers":[{"ind":1,"ty":5,"t":{"d":{"k":[{"s":{"t":"Hi","s":20},"t":0}]}}}]})"));
  EXPECT_TRUE(normalizeProject(once).identical(once));
}

// Keys must be completed from front to back. The key at 9 has neither s nor e, so it takes [3,3]
// from the key at 8, and the key at 12 then gets the same [3,3] through it.
TEST(Repair, LaterKeysWithoutStartValueTakeThePreviousEnd) {
  Value doc = normalizeProject(J(R"({"ip":0,"assets":[],"layers":[{"ind":1,"ks":{"p":{"a":1,"k":[
      {"t":0,"s":[0,0],"e":[10,10]},{"t":5},{"t":8,"s":[3,3],"h":1},{"t":9},{"t":12,"s":"bad"}]}}}]})"));
  const Value& keys = doc["layers"][0]["ks"]["p"]["k"];
  EXPECT_EQ(compact(keys[1]["s"]), "[10,10]");  // from the previous key's e
  EXPECT_EQ(compact(keys[3]["s"]), "[3,3]");    // after a hold key: its s
  EXPECT_EQ(compact(keys[4]["s"]), "[3,3]");    // a non-list s is replaced too
}

// Only the second layer lacks its a flag, so the document as a whole changes while the first layer
// must come through identical.
TEST(Repair, UnchangedDocumentsStayIdenticalAndRepairIsIdempotent) {
  Value doc = J(
      R"({"ip":0,"assets":[],"layers":[{"ind":1,"ks":{"o":{"a":0,"k":100}}},{"ind":2,"ks":{"o":{"k":5}}}]})");
  Value once = normalizeProject(doc);
  EXPECT_FALSE(once.identical(doc));
  Value twice = normalizeProject(once);
  EXPECT_TRUE(twice.identical(once));
  // Only the layer that needed repair was rebuilt.
  EXPECT_TRUE(once["layers"][0].identical(doc["layers"][0]));
}

// The parser accepts 9000 nested lists, so repair can be handed them. The lists sit under a key
// that repair has no rule for and must come out identical.
TEST(Repair, DeeplyNestedInputDoesNotExhaustTheStack) {
  std::string deep = R"({"ip":0,"assets":[],"layers":[],"x":)";
  for (int i = 0; i < 9000; ++i) deep += "[";
  for (int i = 0; i < 9000; ++i) deep += "]";
  deep += "}";
  json::ParseResult parsed = json::parse(deep);
  ASSERT_TRUE(parsed.ok());
  Value doc = normalizeProject(parsed.value);
  EXPECT_TRUE(doc["x"].identical(parsed.value["x"]));
}

// The inputs fail for different reasons: cut-off JSON, a list at the top, a width of 0 and empty
// text. The caller sees one notice for all of them.
TEST(Import, RefusesNonLottieAndBrokenJsonWithTheSameMessage) {
  for (const char* text : {"{", "[1,2]", R"({"layers":[],"fr":1,"op":1,"w":0,"h":1})", ""}) {
    LottieImport r = importLottieText(text);
    EXPECT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.notice, "导入失败：请选择有效的 Lottie JSON 文件");
  }
  // With a width of 1 the same text is accepted, and the ip it lacks is 0 afterwards, so import
  // hands out the repaired project.
  LottieImport ok = importLottieText(R"({"layers":[],"fr":1,"op":1,"w":1,"h":1})");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok.project)["ip"].as_number(), 0);
}

}  // namespace
}  // namespace qm::model
