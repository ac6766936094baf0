// The anchor, gradient and trim handles on the canvas: where they are drawn, and that a drag of
// one moves it by the pointer's movement seen in its own space, as one undo step.
#include "engine/core/tests/store_test_support.h"

namespace qm::core::testing {
namespace {

// A rectangle with a linear gradient from (-50, 0) to (50, 0), in a group moved by (10, 0),
// in a layer at (256, 256) scaled by 200 % and anchored at (0, 0).
std::string gradientLayer() {
  return R"({"ty":4,"ind":1,"nm":"G","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[256,256,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[200,200,100]}},"ao":0,"shapes":[{"ty":"gr","nm":"Rectangle","it":[{"ty":"rc","d":1,"s":{"a":0,"k":[100,100]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0}},{"ty":"gf","o":{"a":0,"k":100},"r":1,"t":1,"s":{"a":0,"k":[-50,0]},"e":{"a":0,"k":[50,0]},"g":{"p":2,"k":{"a":0,"k":[0,1,0,0,1,0,0,1]}}},{"ty":"tr","p":{"a":0,"k":[10,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}],"ip":0,"op":120,"st":0,"bm":0})";
}

class CanvasPoints : public StoreTest {
 protected:
  void SetUp() override {
    open(project("[" + gradientLayer() + "]"));
    run("setSelection", R"({"ids":[1]})");
  }
  Value handles() { return run("canvasHandles"); }
  void drag(std::string_view action, Value input) {
    run("beginInteraction", R"({"kind":"drag"})");
    // Two steps: each applies the whole movement since the press.
    Value half = input.set("delta", Value::object({{"x", input["delta"]["x"].as_number() / 2},
                                                   {"y", input["delta"]["y"].as_number() / 2}}));
    run(action, half);
    run(action, input);
    run("endInteraction");
  }
};

TEST_F(CanvasPoints, GradientPointsAreDrawnThroughTheGroupAndLayerAndDraggedBack) {
  Value g = handles()["gradients"];
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(handles()["trims"].size(), 0u);  // no trim paths
  // (-50 + 10) x 2 + 256 = 176; (50 + 10) x 2 + 256 = 376.
  EXPECT_EQ(compact(g[0]), R"({"paint":"fill","which":"start","x":176,"y":256})");
  EXPECT_EQ(compact(g[1]), R"({"paint":"fill","which":"end","x":376,"y":256})");
  std::size_t before = undoSteps();
  drag("dragGradientPoint", J(R"({"paint":"fill","which":"end","delta":{"x":20,"y":-40}})"));
  EXPECT_EQ(undoSteps(), before + 1);
  const Value& item = root()["layers"][0]["shapes"][0]["it"][1];
  EXPECT_EQ(compact(item["e"]["k"]), "[60,-20]");  // half the canvas movement
  EXPECT_EQ(compact(item["s"]["k"]), "[-50,0]");
  EXPECT_EQ(compact(handles()["gradients"][1]),
            R"({"paint":"fill","which":"end","x":396,"y":216})");
}

TEST_F(CanvasPoints, TheAnchorMovesWhileTheLayerStaysInPlace) {
  EXPECT_EQ(compact(handles()["anchor"]), R"({"x":256,"y":256})");
  Value boundsBefore = run("selectedGeometry")["combined"]["bounds"];
  drag("dragAnchor", J(R"({"delta":{"x":30,"y":10}})"));
  const Value& ks = root()["layers"][0]["ks"];
  EXPECT_EQ(compact(ks["a"]["k"]), "[15,5,0]");
  EXPECT_EQ(compact(ks["p"]["k"]), "[286,266,0]");
  EXPECT_EQ(compact(handles()["anchor"]), R"({"x":286,"y":266})");
  EXPECT_EQ(compact(run("selectedGeometry")["combined"]["bounds"]), compact(boundsBefore));
  // Hidden or locked: no anchor handle.
  run("toggleAnchorVisible");
  EXPECT_TRUE(handles()["anchor"].is_null());
}

TEST_F(CanvasPoints, CancellingADragPutsThePointBack) {
  std::string atStart = compact(root());
  run("beginInteraction", R"({"kind":"drag"})");
  run("dragGradientPoint", R"({"paint":"fill","which":"start","delta":{"x":5,"y":5}})");
  run("cancelInteraction");
  EXPECT_EQ(compact(root()), atStart);
  // Outside a drag the actions refuse.
  run("dragAnchor", R"({"delta":{"x":1,"y":1}})", true);
}

// A 100 x 100 rectangle trimmed from 0 % to 50 % with a quarter-turn offset, in a layer at
// (256, 256) scaled by 200 %: the outline runs from the top-right corner (356, 156) clockwise.
std::string trimmedLayer() {
  return R"({"ty":4,"ind":2,"nm":"T","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[256,256,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[200,200,100]}},"ao":0,"shapes":[{"ty":"gr","it":[{"ty":"rc","d":1,"s":{"a":0,"k":[100,100]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0}},{"ty":"st","c":{"a":0,"k":[0,0,0,1]},"o":{"a":0,"k":100},"w":{"a":0,"k":4}},{"ty":"tm","s":{"a":0,"k":0},"e":{"a":0,"k":50},"o":{"a":0,"k":90},"m":1},{"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}],"ip":0,"op":120,"st":0,"bm":0})";
}

TEST_F(CanvasPoints, TrimHandlesSitOnTheOutlineAndADragSetsTheNearestValue) {
  open(project("[" + trimmedLayer() + "]"));
  run("setSelection", R"({"ids":[2]})");
  // The offset moves the start a quarter round (bottom-right) and the end to the top-left.
  Value trims = handles()["trims"];
  ASSERT_EQ(trims.size(), 2u);
  EXPECT_EQ(trims[0]["which"].as_string(), "start");
  EXPECT_NEAR(trims[0]["x"].as_number(), 356, 1e-9);
  EXPECT_NEAR(trims[0]["y"].as_number(), 356, 1e-9);
  EXPECT_NEAR(trims[1]["x"].as_number(), 156, 1e-9);
  EXPECT_NEAR(trims[1]["y"].as_number(), 156, 1e-9);

  // The pointer beside the right edge's middle: an eighth round, less the offset, wraps.
  std::size_t before = undoSteps();
  run("beginInteraction", R"({"kind":"drag"})");
  run("dragTrimPoint", R"({"which":"end","at":{"x":300,"y":300}})");
  run("dragTrimPoint", R"({"which":"end","at":{"x":370,"y":256}})");
  run("endInteraction");
  EXPECT_EQ(undoSteps(), before + 1);
  const Value& trim = root()["layers"][0]["shapes"][0]["it"][2];
  EXPECT_EQ(compact(trim["e"]), R"({"a":0,"k":87.5})");
  EXPECT_EQ(compact(trim["s"]), R"({"a":0,"k":0})");
  EXPECT_NEAR(handles()["trims"][1]["y"].as_number(), 256, 1e-9);
}

}  // namespace
}  // namespace qm::core::testing
