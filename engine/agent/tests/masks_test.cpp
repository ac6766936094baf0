// The mask, matte and layer effect tools where one call is not the whole
// story: what the editor's selection does after a removal, undo of each
// edit, and masks drawn on transformed layers.
#include <cmath>

#include "engine/agent/tests/agent_test_support.h"

namespace qm::agent {
namespace {

using testing::J;
using testing::project;
using testing::shapeLayer;
using testing::ToolTest;

class MaskTools : public ToolTest {
 protected:
  void SetUp() override {
    open(project("[" + shapeLayer(1, "Box", 100, 50) + "," + shapeLayer(2, "Other") + "]"));
  }
  void addSquare(int layer, double x) {
    data("add_layer_mask",
         scoped(R"("layerId":)" + std::to_string(layer) + R"(,"outline":{"shape":"rect","x":)" +
                std::to_string(x) + R"(,"y":0,"width":10,"height":10})"));
  }
  std::string document() { return json::write(root()); }
  core::KeyRef key(model::LayerId id, std::string prop) {
    return core::KeyRef{id, std::move(prop), 0.0};
  }
};

TEST_F(MaskTools, TheMaskSelectionFollowsARemoval) {
  for (int k = 0; k < 3; ++k) addSquare(1, k * 20);
  run("selectLayer", R"({"id":1})");
  // A selected mask above the removed one moves down with it.
  in.state.maskIndex = 2;
  data("remove_layer_mask", scoped(R"("layerId":1,"maskIndex":0)"));
  EXPECT_EQ(in.state.maskIndex, 1);
  // The removed mask itself: selection cleared and mask path editing left.
  run("editMaskPath", R"({"index":1})");
  ASSERT_TRUE(in.state.pathMode);
  data("remove_layer_mask", scoped(R"("layerId":1,"maskIndex":1)"));
  EXPECT_FALSE(in.state.maskIndex.has_value());
  EXPECT_FALSE(in.state.pathMode);
  // A mask selected below the removed one keeps its index.
  addSquare(1, 60);
  in.state.maskIndex = 0;
  data("remove_layer_mask", scoped(R"("layerId":1,"maskIndex":1)"));
  EXPECT_EQ(in.state.maskIndex, 0);
}

TEST_F(MaskTools, AnotherLayersMaskSelectionIsLeftAlone) {
  addSquare(1, 0);
  addSquare(1, 20);
  addSquare(2, 0);
  run("selectLayer", R"({"id":2})");
  in.state.maskIndex = 0;
  data("remove_layer_mask", scoped(R"("layerId":1,"maskIndex":0)"));
  EXPECT_EQ(in.state.maskIndex, 0);
}

TEST_F(MaskTools, SelectedMaskKeysFollowTheirMasks) {
  for (int k = 0; k < 3; ++k) addSquare(1, k * 20);
  in.state.selectedKeys = {key(1, "masksProperties.0.pt"), key(1, "masksProperties.2.o"),
                           key(2, "masksProperties.2.pt"), key(1, "p")};
  data("remove_layer_mask", scoped(R"("layerId":1,"maskIndex":0)"));
  ASSERT_EQ(in.state.selectedKeys.size(), 3u);
  EXPECT_EQ(in.state.selectedKeys[0].prop, "masksProperties.1.o");
  EXPECT_EQ(in.state.selectedKeys[1].layerId, 2);
  EXPECT_EQ(in.state.selectedKeys[1].prop, "masksProperties.2.pt");
  EXPECT_EQ(in.state.selectedKeys[2].prop, "p");
}

TEST_F(MaskTools, RemovingAnEffectDeselectsThatLayersEffectKeys) {
  data("add_layer_effect", scoped(R"("layerId":1,"kind":"fill")"));
  data("add_layer_effect", scoped(R"("layerId":1,"kind":"tint")"));
  data("add_layer_effect", scoped(R"("layerId":2,"kind":"tint")"));
  in.state.selectedKeys = {key(1, "ef.1.ef.2.v"), key(2, "ef.0.ef.2.v"), key(1, "o")};
  data("remove_layer_effect", scoped(R"("layerId":1,"effectIndex":0)"));
  ASSERT_EQ(in.state.selectedKeys.size(), 2u);
  EXPECT_EQ(in.state.selectedKeys[0].layerId, 2);
  EXPECT_EQ(in.state.selectedKeys[1].prop, "o");
}

TEST_F(MaskTools, EveryEditUndoesAsOneStep) {
  const std::string calls[][2] = {
      {"add_layer_mask",
       R"("layerId":1,"outline":{"shape":"ellipse","x":0,"y":0,"width":40,"height":30},"mode":"intersect","opacity":50)"},
      {"update_layer_mask",
       R"("layerId":1,"maskIndex":0,"frame":12,"outline":{"shape":"ellipse","x":5,"y":5,"width":40,"height":30},"expansion":3)"},
      {"set_track_matte", R"("layerId":2,"sourceLayerId":1,"mode":"luma")"},
      {"add_layer_effect", R"("layerId":2,"kind":"dropShadow","settings":{"opacity":10})"},
      {"update_layer_effect", R"("layerId":2,"effectIndex":0,"frame":30,"settings":{"angle":45})"},
      {"remove_layer_effect", R"("layerId":2,"effectIndex":0)"},
      {"remove_layer_mask", R"("layerId":1,"maskIndex":0)"},
  };
  std::vector<std::string> states{document()};
  for (const auto& c : calls) {
    clockMs += 10000;  // never merged with the step before
    std::size_t steps = undoSteps();
    data(c[0], scoped(c[1]));
    EXPECT_EQ(undoSteps(), steps + 1) << c[0];
    EXPECT_NE(document(), states.back()) << c[0];
    states.push_back(document());
  }
  for (std::size_t k = states.size() - 1; k > 0; --k) {
    data("edit_history", scoped(R"("action":"undo")"));
    EXPECT_EQ(document(), states[k - 1]) << "undo of " << calls[k - 1][0];
  }
}

TEST_F(MaskTools, AMaskOnARotatedChildOfAScaledParentLandsWhereItWasDrawn) {
  // Layer 3 is rotated 90 degrees under layer 4, which is scaled 50 % and
  // moved; the mask's corners mapped back through both transforms must give
  // the composition box the agent asked for.
  Value child = J(shapeLayer(3, "Child", 10, 20));
  child = child.set_in({"ks", "r", "k"}, Value(90)).set("parent", 4);
  Value parent = J(shapeLayer(4, "Parent", 300, 200));
  parent = parent.set_in({"ks", "s", "k"}, J("[50,50,100]"));
  open(project("[" + json::write(child) + "," + json::write(parent) + "]"));
  Value mask = data(
      "add_layer_mask",
      scoped(R"("layerId":3,"outline":{"shape":"rect","x":300,"y":200,"width":40,"height":20})"));
  EXPECT_EQ(mask["outline"]["vertexCount"].as_number(), 4);
  const Value& v = root()["layers"][0]["masksProperties"][0]["pt"]["k"]["v"];
  // Parent: p' = (300,200) + 0.5 q; child: q = (10,20) + R90 m, R90 (x,y) = (-y, x).
  auto toComp = [](double x, double y) {
    return std::pair<double, double>{300 + 0.5 * (10 - y), 200 + 0.5 * (20 + x)};
  };
  const double expected[4][2] = {{300, 200}, {340, 200}, {340, 220}, {300, 220}};
  for (int k = 0; k < 4; ++k) {
    auto [x, y] = toComp(v[k][0].as_number(), v[k][1].as_number());
    EXPECT_NEAR(x, expected[k][0], 1e-9) << k;
    EXPECT_NEAR(y, expected[k][1], 1e-9) << k;
  }
}

}  // namespace
}  // namespace qm::agent
