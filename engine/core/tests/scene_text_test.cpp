// The scene text reused layer by layer must be exactly what writing the whole
// composition gives, through every kind of change to its layer list.
#include "engine/core/scene_text.h"

#include "engine/core/tests/store_test_support.h"
#include "engine/model/fonts.h"
#include "engine/model/text_overlay.h"

namespace qm::core {
namespace {

using testing::J;
using testing::project;
using testing::shapeLayer;

TEST(SceneText, MatchesAWholeWriteThroughEditsInsertionsRemovalsAndMoves) {
  std::string layers = "[";
  for (int i = 1; i <= 30; ++i)
    layers += (i > 1 ? "," : "") + shapeLayer(i, "L" + std::to_string(i));
  Value doc =
      project(layers + "]", R"([{"id":"image_0","w":2,"h":2,"p":"data:image/png;base64,AAAA"}])");
  SceneText scene;
  auto same = [&](const Value& v, const char* step) {
    EXPECT_EQ(scene.write(v), json::write(model::hideOverlayText(v))) << step;
  };
  same(doc, "first write");
  same(doc, "unchanged");
  Value edited = doc.set_in({"layers", std::size_t{7}, "nm"}, Value("renamed"));
  same(edited, "one layer edited");
  Value inserted = edited.set("layers", edited["layers"].insert(0, J(shapeLayer(99, "new"))));
  same(inserted, "a layer inserted at the top");
  Value removed = inserted.set("layers", inserted["layers"].erase(std::size_t{12}));
  same(removed, "a layer removed");
  Value far = removed["layers"][25];
  Value moved = removed.set("layers", removed["layers"].erase(std::size_t{25}).insert(1, far));
  same(moved, "a layer moved far up");
  Value assetEdited = moved.set_in({"assets", std::size_t{0}, "w"}, Value(4.0));
  same(assetEdited, "an asset edited");
  Value shared =
      assetEdited.set("layers", assetEdited["layers"].push_back(assetEdited["layers"][2]));
  same(shared, "the same layer value twice");
  // Text the page draws itself is hidden in the scene; whether it is depends on the layer and
  // on the font records, so a new record rewrites the layers it concerns.
  std::string text =
      R"({"ty":5,"ind":50,"ks":{},"t":{"d":{"k":[{"t":0,"s":{"t":"Hi","s":20,"f":"Face"}}]}}})";
  Value withText = shared.set("layers", shared["layers"].insert(3, J(text)));
  same(withText, "a text layer in an unknown family");
  Value fonts = J(std::string(R"({"list":[{"fName":"Face","fFamily":")") +
                  std::string(model::defaultFontFamily()) + R"("}]})");
  Value defaultFont = withText.set("fonts", fonts);
  same(defaultFont, "its family now the default one");
  EXPECT_EQ(scene.write(defaultFont).find(R"("hd":true)"), std::string::npos);
  Value chinese = defaultFont.set_in(
      {"layers", std::size_t{3}, "t", "d", "k", std::size_t{0}, "s", "t"}, Value("你好"));
  same(chinese, "its text now Chinese");
  EXPECT_NE(scene.write(chinese).find(R"("hd":true)"), std::string::npos);
  same(J(R"({"layers":7,"assets":null})"), "not lists");
  same(J("[1,2]"), "not an object");
}

}  // namespace
}  // namespace qm::core
