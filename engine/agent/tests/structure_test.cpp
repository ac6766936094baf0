// The layer structure tools where one call is not the whole story: undoing
// what a call did, the layer clipboard across animations, and a keyed
// position that alignment moves.
#include "engine/agent/tests/agent_test_support.h"

namespace qm::agent {
namespace {

using testing::J;
using testing::project;
using testing::shapeLayer;
using testing::ToolTest;

// Tests here compare names() with a literal, which checks in one string both which layers remain
// and their order.
class Structure : public ToolTest {
 protected:
  void openThree() {
    open(project("[" + shapeLayer(1, "A", 100, 100) + "," + shapeLayer(2, "B", 250, 100) + "," +
                 shapeLayer(3, "C", 450, 300) + "]"));
  }
  // Each name is followed by a semicolon, the last one too, so three layers read "A;B;C;" and an
  // empty list reads "".
  std::string names() {
    std::string out;
    for (const Value& l : root()["layers"].items()) out += std::string(l["nm"].as_string()) + ";";
    return out;
  }
};

TEST_F(Structure, OneUndoRevertsAWholeCutAndPasteBringsTheLayersBack) {
  openThree();
  data("cut_layers", scoped(R"("layerIds":[1,3])"));
  EXPECT_EQ(names(), "B;");
  // The clock moves on ten seconds between calls, so the cut, the undo and the paste do not share
  // one moment.
  clockMs += 10000;
  data("edit_history", scoped(R"("action":"undo")"));
  EXPECT_EQ(names(), "A;B;C;");
  clockMs += 10000;
  Value pasted = data("paste_layers", scoped());
  // The undo brought ids 1 to 3 back, so the two copies take 4 and 5. The clipboard is not emptied
  // by undoing the cut that filled it.
  EXPECT_EQ(json::write(pasted["pastedLayerIds"]), "[4,5]");
  // The copies go in front of the existing layers and keep their own order, A before C.
  EXPECT_EQ(names(), "A;C;A;B;C;");
  // The paste replaced the undone cut, which can no longer be redone.
  EXPECT_EQ(undoSteps(), 1u);
  EXPECT_TRUE(in.history().future.empty());
}

TEST_F(Structure, TheLayerClipboardPastesOnlyIntoTheAnimationItCameFrom) {
  openThree();
  core::Document other;
  other.id = "other";
  other.project = project("[" + shapeLayer(1, "Elsewhere") + "]");
  other.scaleLinks = Value::object();
  std::vector<core::Document> docs{in.documents.front(), other};
  // Both documents are loaded before the copy, with "doc" active, so the later switch changes the
  // project without replacing the workspace.
  in.replaceWorkspace(std::move(docs), Value::array(), "doc");
  data("copy_layers", scoped(R"("layerIds":[2])"));
  run("switchProject", R"({"id":"other"})");
  ASSERT_EQ(in.activeProjectId, "other");
  EXPECT_EQ(failure("paste_layers", R"({"projectId":"other","compPath":[]})"),
            "CANNOT_PASTE_LAYERS: Copy or cut layers in this animation first. Pasting a "
            "precomposition into itself or its descendants is unsupported.");
  EXPECT_EQ(root()["layers"].size(), 1u);
  // Going back shows that neither the switch nor the refused paste cleared the clipboard: B still
  // pastes, as id 4.
  run("switchProject", R"({"id":"doc"})");
  EXPECT_EQ(json::write(data("paste_layers", scoped())["pastedLayerIds"]), "[4]");
}

TEST_F(Structure, AligningAKeyedPositionAddsAKeyAtTheFrame) {
  std::string keyed = shapeLayer(2, "Keyed", 300, 100);
  // This text must match what shapeLayer writes character for character. If it does not, find
  // returns npos and replace throws.
  std::string from = R"("p":{"a":0,"k":[300,100,0]})";
  keyed.replace(keyed.find(from), from.size(),
                R"("p":{"a":1,"k":[{"t":0,"s":[300,100,0]},{"t":40,"s":[300,300,0]}]})");
  open(project("[" + shapeLayer(1, "A", 100, 100) + "," + keyed + "]"));
  Value moved = data("align_layers", scoped(R"("layerIds":[1,2],"mode":"left","frame":20)"));
  // Layer 1 already sits at the left edge, so it is not listed. Layer 2 goes from x 300 to 100, a
  // dx of -200.
  EXPECT_EQ(json::write(moved["moves"]), R"([{"id":2,"dx":-200,"dy":0}])");
  const Value& keys = root()["layers"][1]["ks"]["p"]["k"];
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[1]["t"].as_number(), 20);
  // Frame 20 is halfway between the keys at 0 and 40, so y is 200, midway from 100 to 300.
  // Alignment changes x and the new key keeps that y.
  EXPECT_EQ(json::write(keys[1]["s"]), "[100,200,0]");
  EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(Structure, EnteringAndLeavingChangeTheScopeWithoutAnUndoStep) {
  open(project(R"([{"ind":1,"ty":0,"nm":"P","refId":"comp_0","ks":{},"ip":0,"op":120,"st":0}])",
               R"([{"id":"comp_0","layers":[)" + shapeLayer(1, "Inside") + "]}]"));
  Value entered = data("enter_precomp", scoped(R"("layerId":1)"));
  EXPECT_EQ(json::write(entered), R"({"projectId":"doc","compPath":["comp_0"]})");
  Value state = data("get_editor_state", "{}");
  EXPECT_EQ(json::write(state["compPath"]), R"(["comp_0"])");
  EXPECT_EQ(state["layers"][0]["name"].as_string(), "Inside");
  // The old scope is stale now.
  EXPECT_EQ(failure("delete_layers", scoped(R"("layerIds":[1])")).substr(0, 13), "STALE_PROJECT");
  // The scope is spelled out because scoped() names the root composition, which the refusal above
  // shows is stale inside the precomposition.
  Value left = data("exit_precomp", R"({"projectId":"doc","compPath":["comp_0"]})");
  EXPECT_EQ(json::write(left), R"({"projectId":"doc","compPath":[]})");
  EXPECT_EQ(undoSteps(), 0u);
}

}  // namespace
}  // namespace qm::agent
