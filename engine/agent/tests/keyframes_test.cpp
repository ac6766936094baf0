// The keyframe tools in sequences a table cannot express: undo and redo of a
// batch, the key clipboard across documents, the timing curves every accepted
// control point order gives, and results read back through the layer detail.
#include "engine/model/keyframes.h"

#include <cmath>

#include "engine/agent/tests/agent_test_support.h"
#include "engine/model/property_path.h"

namespace qm::agent {
namespace {

using testing::J;
using testing::project;
using testing::shapeLayer;
using testing::ToolTest;

// Runs the keyframe tools on a one-layer document and reads the outcome from the document, the
// undo history or the key selection. openKeyed() makes its two keys with add_keyframes, so it
// leaves an undo step that later counts include.
class KeyframeTools : public ToolTest {
 protected:
  // Layer 1 with its position keyed at 0 and 60 (a linear segment).
  void openKeyed() {
    open(project("[" + shapeLayer(1, "Ball", 100, 100) + "]"));
    data("add_keyframes",
         scoped(R"("layerId":1,"property":"position","keys":[{"frame":0,"value":[0,0]},)"
                R"({"frame":60,"value":[600,0]}])"));
  }
  const Value& position() { return *model::propertyAt(in.layers()[0], "p"); }
  // An edit that follows another too closely may be merged into its undo step; moving the test
  // clock keeps the two apart.
  void later() { clockMs += 10000; }
};

TEST_F(KeyframeTools, OneUndoTakesBackAWholeBatchAndRedoBringsItBack) {
  open(project("[" + shapeLayer(1, "Ball") + "]"));
  std::string original = json::write(root());
  // The keys come out of frame order (40, 0, 20) and with mixed easings, yet the whole batch has
  // to count as one step.
  data("add_keyframes",
       scoped(R"("layerId":1,"property":"opacity","keys":[{"frame":40,"value":0,"easing":"hold"},)"
              R"({"frame":0,"value":100,"easing":"easeOut"},{"frame":20,"value":50}])"));
  std::string edited = json::write(root());
  // Without a real change here, the comparison after the undo would also pass for a tool that did
  // nothing.
  ASSERT_NE(edited, original);
  EXPECT_EQ(undoSteps(), 1u);
  data("edit_history", scoped(R"("action":"undo")"));
  EXPECT_EQ(json::write(root()), original);
  data("edit_history", scoped(R"("action":"redo")"));
  EXPECT_EQ(json::write(root()), edited);
}

TEST_F(KeyframeTools, TheKeyClipboardStaysWithTheDocumentItWasCopiedIn) {
  openKeyed();
  data("copy_keyframes", scoped(R"("keys":[{"layerId":1,"track":"p","frame":60}])"));
  // Another animation whose layer 1 has a keyed position too.
  Value other = project("[" + shapeLayer(1, "Stranger", 5, 5) + "]", "[]");
  // Opening it makes it the document that root() reads. Its layer id and keyed property match the
  // copied key, so a paste would find a target; the refusal has to come from this being a
  // different document.
  run("openDocument", Value::object({{"id", "other"}, {"project", other}}));
  data("add_keyframes", R"({"projectId":"other","compPath":[],"layerId":1,"property":"position",)"
                        R"("keys":[{"frame":0,"value":[5,5]}]})");
  std::string strangerBefore = json::write(root());
  EXPECT_EQ(failure("paste_keyframes", R"({"projectId":"other","compPath":[],"frame":30})"),
            "CLIPBOARD_EMPTY: Copy keyframes in this composition first.");
  // The editor's own paste refuses it too.
  run("pasteKeys", R"({"frame":30})");
  EXPECT_EQ(json::write(root()), strangerBefore);

  // Back in the document the keys came from, they land.
  run("switchProject", R"({"id":"doc"})");
  Value pasted = data("paste_keyframes", scoped(R"("frame":30)"));
  EXPECT_EQ(json::write(pasted["keys"]), R"([{"layerId":1,"track":"p","frame":30}])");
  // The segment from 0 to 600 passes 300 at frame 30, so reading 600 shows that the value copied
  // from frame 60 landed.
  EXPECT_EQ(model::valueAtFrame(position(), 30), (std::vector<double>{600, 0, 0}));
}

TEST_F(KeyframeTools, EveryAcceptedControlPointOrderGivesASegmentThatNeverGoesBack) {
  openKeyed();
  // These give 5 x 5 x 2 x 2 = 100 curves. With y1 = 1 and y2 = 0 the cubic is 3t - 6t² + 4t³,
  // whose slope 3(1 - 2t)² touches zero at t = 0.5 but is never negative, so the value may pause
  // there yet not go back.
  const double coords[] = {0, 0.17, 0.5, 0.83, 1};
  for (double x1 : coords)
    for (double x2 : coords)
      for (double y1 : {0.0, 1.0})
        for (double y2 : {0.0, 1.0}) {
          later();
          std::string handles = R"("handles":{"x1":)" + model::numberText(x1) + R"(,"y1":)" +
                                model::numberText(y1) + R"(,"x2":)" + model::numberText(x2) +
                                R"(,"y2":)" + model::numberText(y2) + "}";
          Value r = data("set_keyframe_curve",
                         scoped(R"("keys":[{"layerId":1,"track":"p","frame":0}],)" + handles));
          ASSERT_EQ(r["keys"][0]["handles"]["x1"].as_number(), x1);
          double previous = -1;
          // 240 steps of a quarter frame cover 0 to 60 with both ends, so previous finishes with
          // the value at the last key.
          for (int step = 0; step <= 240; ++step) {
            double x = model::valueAtFrame(position(), step * 0.25)[0];
            ASSERT_TRUE(std::isfinite(x));
            ASSERT_GE(x, previous - 1e-6) << handles << " at frame " << step * 0.25;
            previous = x;
          }
          EXPECT_NEAR(previous, 600, 1e-9);
        }
}

TEST_F(KeyframeTools, ResultsAreWhatTheLayerDetailShowsAfterTheEdit) {
  openKeyed();
  later();
  Value added =
      data("add_keyframes", scoped(R"("layerId":1,"property":"position","keys":[{"frame":30,)"
                                   R"("value":[300,50],"easing":"easeInOut"}])"));
  Value detail = data("get_layer_detail", scoped(R"("layerId":1)"));
  // Refers into detail, so it must not be read once detail is assigned again below.
  const Value& keys = detail["properties"]["position"]["keys"];
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(json::write(added["keys"][0]), json::write(keys[1]));

  later();
  Value moved = data("move_keyframes",
                     scoped(R"("keys":[{"layerId":1,"track":"p","frame":30}],"offset":-5)"));
  detail = data("get_layer_detail", scoped(R"("layerId":1)"));
  EXPECT_EQ(moved["keys"][0]["frame"].as_number(), 25);
  EXPECT_EQ(json::write(detail["timelineTracks"][0]["frames"]), "[0,25,60]");

  // Keys a tool adds or pastes become the key selection, as the editor's own would.
  later();
  data("set_transform_keyframe",
       scoped(R"("layerIds":[1],"property":"rotation","enabled":true,"frame":12)"));
  ASSERT_EQ(in.state.selectedKeys.size(), 1u);
  EXPECT_EQ(in.state.selectedKeys[0].id(), "1:r:12");
  data("copy_keyframes", scoped(R"("keys":[{"layerId":1,"track":"p","frame":25}])"));
  later();
  data("paste_keyframes", scoped(R"("frame":40)"));
  ASSERT_EQ(in.state.selectedKeys.size(), 1u);
  EXPECT_EQ(in.state.selectedKeys[0].id(), "1:p:40");
  // The keys from openKeyed(), the added key, the move, the rotation key and the paste make five;
  // copying and reading the detail add none.
  EXPECT_EQ(undoSteps(), 5u);
}

}  // namespace
}  // namespace qm::agent
