// Shape groups inside a complex shape layer on the canvas: each double-click goes one group
// further in, ending in node editing of the path item there; the selected group's box; and
// dragging the group moves its own transform as one undo step.
#include "engine/core/tests/store_test_support.h"

namespace qm::core::testing {
namespace {

// A layer at (100, 100), scaled 200 %. Group 0 ("Outer", moved by (10, 0)) holds group 0.0
// ("Inner") with a 20 x 20 square path at (0, 0) and a fill; group 1 holds a 20 x 20
// rectangle at (60, 0) with a fill.
std::string complexLayer() {
  const char* square =
      R"({"ty":"sh","ks":{"a":0,"k":{"c":true,"v":[[-10,-10],[10,-10],[10,10],[-10,10]],"i":[[0,0],[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0],[0,0]]}}})";
  const char* fill = R"({"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100}})";
  auto tr = [](int x) {
    return std::string(R"({"ty":"tr","p":{"a":0,"k":[)") + std::to_string(x) +
           R"(,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}})";
  };
  std::string inner =
      std::string(R"({"ty":"gr","nm":"Inner","it":[)") + square + "," + fill + "," + tr(0) + "]}";
  std::string outer = R"({"ty":"gr","nm":"Outer","it":[)" + inner + "," + tr(10) + "]}";
  std::string other =
      std::string(
          R"({"ty":"gr","nm":"Other","it":[{"ty":"rc","p":{"a":0,"k":[60,0]},"s":{"a":0,"k":[20,20]},"r":{"a":0,"k":0}},)") +
      fill + "," + tr(0) + "]}";
  return R"({"ty":4,"ind":1,"nm":"C","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[100,100,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[200,200,100]}},"ao":0,"shapes":[)" +
         outer + "," + other + R"(],"ip":0,"op":60,"st":0,"bm":0})";
}

class CanvasShapeGroups : public StoreTest {
 protected:
  void SetUp() override { open(project("[" + complexLayer() + "]")); }
  Value doubleClick(double x, double y) {
    return run("canvasDoubleClick", Value::object({{"at", Value::object({{"x", x}, {"y", y}})}}));
  }
  std::string selectedGroup() { return compact(run("selection")["shapeGroup"]); }
};

TEST_F(CanvasShapeGroups, EachDoubleClickGoesOneGroupFurtherInDownToNodeEditing) {
  // The square's centre: (0 + 10) x 2 + 100 = 120.
  EXPECT_EQ(doubleClick(120, 100)["kind"].as_string(), "shapeGroup");
  EXPECT_EQ(selectedGroup(), R"({"layerId":1,"path":[0]})");
  EXPECT_EQ(doubleClick(120, 100)["kind"].as_string(), "shapeGroup");
  EXPECT_EQ(selectedGroup(), R"({"layerId":1,"path":[0,0]})");
  EXPECT_EQ(doubleClick(120, 100)["kind"].as_string(), "path");
  EXPECT_TRUE(run("state")["pathMode"].as_bool());
  EXPECT_EQ(compact(run("selection")["shapePath"]), R"({"layerId":1,"path":[0,0,0]})");
  EXPECT_EQ(run("editedPathOnCanvas")["nodes"].size(), 4u);

  // Outside the selected group the outermost group there is selected; a rectangle is not a
  // path, so the last double-click there changes nothing.
  EXPECT_EQ(doubleClick(220, 100)["kind"].as_string(), "shapeGroup");
  EXPECT_EQ(selectedGroup(), R"({"layerId":1,"path":[1]})");
  EXPECT_EQ(doubleClick(220, 100)["kind"].as_string(), "none");
  EXPECT_EQ(doubleClick(400, 400)["kind"].as_string(), "none");
}

TEST_F(CanvasShapeGroups, DraggingTheSelectedGroupMovesItsTransform) {
  doubleClick(120, 100);
  Value box = run("shapeGroupOnCanvas");
  EXPECT_EQ(compact(box["corners"][0]), R"({"x":100,"y":80})");
  EXPECT_EQ(compact(box["corners"][2]), R"({"x":140,"y":120})");
  EXPECT_TRUE(run("pointInShapeGroup", R"({"at":{"x":120,"y":100}})").as_bool());
  EXPECT_FALSE(run("pointInShapeGroup", R"({"at":{"x":220,"y":100}})").as_bool());

  std::size_t before = undoSteps();
  run("beginInteraction", R"({"kind":"drag"})");
  run("dragShapeGroup", R"({"delta":{"x":10,"y":4}})");
  run("dragShapeGroup", R"({"delta":{"x":30,"y":-20}})");  // the whole movement since the press
  run("endInteraction");
  EXPECT_EQ(undoSteps(), before + 1);
  // Half the canvas movement at 200 %, added to the group's own (10, 0).
  const Value& outer = root()["layers"][0]["shapes"][0]["it"];
  EXPECT_EQ(compact(outer[1]["p"]["k"]), "[25,-10]");
  EXPECT_EQ(selectedGroup(), R"({"layerId":1,"path":[0]})");  // still selected
  run("dragShapeGroup", R"({"delta":{"x":1,"y":1}})", true);  // outside a drag
}

TEST_F(CanvasShapeGroups, TheDraggedGroupsPositionIsASlotOfThePreview) {
  doubleClick(120, 100);
  Value scene = run("slotScene", R"({"ids":[1]})");
  const Value& p = scene["layers"][0]["shapes"][0]["it"][1]["p"];
  EXPECT_EQ(p["sid"].as_string(), "__quillmote_shape_group_position");
  EXPECT_EQ(compact(scene["slots"]["__quillmote_shape_group_position"]),
            R"({"p":{"a":0,"k":[10,0]}})");
  run("beginInteraction", R"({"kind":"drag"})");
  run("dragShapeGroup", R"({"delta":{"x":30,"y":-20}})");
  EXPECT_EQ(compact(run("slotValues", R"({"ids":[1]})")["__quillmote_shape_group_position"]),
            "[25,-10]");
  run("endInteraction");
  // Without a selected group, no group slot.
  run("setSelection", R"({"ids":[1]})");
  EXPECT_FALSE(
      run("slotScene", R"({"ids":[1]})")["slots"].contains("__quillmote_shape_group_position"));
}

}  // namespace
}  // namespace qm::core::testing
