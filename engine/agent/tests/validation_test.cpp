// One table of failing calls: each coded error a tool call can answer, with
// its exact message, and the first-failure rules of argument validation.
#include "engine/agent/kinds.h"
#include "engine/agent/tests/agent_test_support.h"

namespace qm::agent {
namespace {

using testing::project;
using testing::shapeLayer;
using testing::ToolTest;

// The what text labels the row in a failure message. The expected text is compared whole with what
// failure() returns, which is "ok" for a call that succeeds.
struct Case {
  const char* what;
  const char* tool;
  std::string input;
  std::string expected;  // "CODE: message"
};

const std::string kScope = R"("projectId":"doc","compPath":[])";
// The comma is added only when there is something to append, so scope() alone is still valid JSON.
// For example, scope(R"("layerId":9)") gives the two scope fields followed by the layer id.
std::string scope(const std::string& rest = "") {
  return "{" + kScope + (rest.empty() ? "" : "," + rest) + "}";
}

// A shape layer, an image layer with a crop mask and an ordinary mask, and a
// composition whose op is 60.4: 60 frames, so the playhead's last is 59 and a
// frame of 60 (below op) is one it could never show.
class Validation : public ToolTest {
 protected:
  // The rows below depend on these ids and indexes. Layer 1 is the shape and layer 3 the image, so
  // 9 and -4 name no layer. The image has masks 0 and 1: index 0 is refused as the crop mask, and
  // index 2 is the first one missing.
  void SetUp() override {
    std::string image =
        R"({"ind":3,"ty":2,"nm":"Photo","refId":"img","ks":{},"ip":0,"op":60,"st":0,)"
        R"("masksProperties":[{"nm":"裁切","mode":"a","pt":{"a":0,"k":{"c":true,"v":[[0,0],[1,0],[1,1]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]]}}},)"
        R"({"nm":"Mask 1","mode":"a","pt":{"a":0,"k":{"c":true,"v":[[0,0],[5,0],[5,5]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]]}}}]})";
    Value root = project("[" + shapeLayer(1, "Box") + "," + image + "]",
                         R"([{"id":"img","w":100,"h":100,"p":"data:image/png;base64,AA=="}])");
    // The end is replaced before the project is opened, so the editor never sees the helper's own
    // value. The frame errors below therefore say "excluding, 60", and 59 is accepted.
    root = root.set("op", 60.4);
    open(root);
  }
};

// The rows run one after another on the project opened in SetUp. This works because the rows are
// refused calls, apart from one read of layer 1 at frame 59, so no row prepares state for the
// next.
TEST_F(Validation, EveryCodedErrorHasItsExactMessage) {
  // Several inputs are wrong in more than one way, to pin down which failure is reported. The
  // first row lacks layerId and names an unknown project, yet the extra key is reported. In the
  // row with three bad fields, the empty projectId hides the bad compPath and layerId. When adding
  // a row, break only the rule it is meant to show, unless it tests this order.
  const std::vector<Case> cases = {
      // Argument validation: the first failure ends it.
      {"undeclared key before any field", "get_layer_detail",
       R"({"projectId":"p","compPath":[],"extra":1})",
       "INVALID_INPUT: input.extra is not a supported parameter."},
      {"a missing required field", "get_layer_detail", scope(),
       "INVALID_INPUT: input.layerId must be an integer between -9007199254740991 and "
       "9007199254740991."},
      {"a fractional layer id", "get_layer_detail", scope(R"("layerId":2.5)"),
       "INVALID_INPUT: input.layerId must be an integer between -9007199254740991 and "
       "9007199254740991."},
      {"fields are read in order", "get_layer_detail",
       R"({"projectId":"","compPath":7,"layerId":"x"})",
       "INVALID_INPUT: input.projectId must contain 1\u2013128 characters."},
      {"a whitespace-only string", "get_layer_detail",
       R"({"projectId":" \t\n","compPath":[],"layerId":1})",
       "INVALID_INPUT: input.projectId must contain 1\u2013128 characters."},
      {"a string of no-break and ideographic spaces", "get_layer_detail",
       "{\"projectId\":\"\u00a0\u3000\",\"compPath\":[],\"layerId\":1}",
       "INVALID_INPUT: input.projectId must contain 1\u2013128 characters."},
      {"a nested array item", "get_layer_detail",
       R"({"projectId":"doc","compPath":["ok",""],"layerId":1})",
       "INVALID_INPUT: input.compPath[1] must contain 1\u20131024 characters."},
      {"array bounds with an en dash", "select_layers", scope(R"("layerIds":7)"),
       "INVALID_INPUT: input.layerIds must be an array of 0\u2013100 items."},
      {"shortest round-trip bounds", "new_animation", R"({"durationSec":0.01})",
       "INVALID_INPUT: input.durationSec must be a number between 0.016666666666666666 and 120."},
      {"an enum", "get_motion_design_skill", R"({"section":"3d"})",
       "INVALID_INPUT: input.section must be one of overview, direction, timing, recipes, review, "
       "playful, pseudo-3d."},
      {"a pattern", "update_shape_effect",
       scope(R"("layerId":1,"effectPath":"shapes.x","settings":{})"),
       "INVALID_INPUT: input.effectPath must match ^shapes\\.\\d+(?:\\.it\\.\\d+)*$."},
      {"a boolean", "new_animation", R"({"createAnother":"yes"})",
       "INVALID_INPUT: input.createAnother must be a boolean."},
      {"not an object", "get_editor_state", "[]", "INVALID_INPUT: input must be an object."},
      {"a node offset past 2000", "get_path_nodes", scope(R"("layerId":1,"nodeOffset":2001)"),
       "INVALID_INPUT: input.nodeOffset must be an integer between 0 and 2000."},
      // Catalogue.
      {"an unknown tool", "draw_everything", "{}",
       "UNKNOWN_TOOL: This editor does not provide draw_everything."},
      // Targets.
      {"another project", "get_layer_detail", R"({"projectId":"other","compPath":[],"layerId":1})",
       "STALE_PROJECT: The active project or composition changed. Read get_editor_state and "
       "reselect the target."},
      {"another composition", "select_layers",
       R"({"projectId":"doc","compPath":["comp_1"],"layerIds":[]})",
       "STALE_PROJECT: The active project or composition changed. Read get_editor_state and "
       "reselect the target."},
      {"a missing layer", "get_layer_detail", scope(R"("layerId":9)"),
       "LAYER_NOT_FOUND: Layer 9 is not in the active composition."},
      {"a missing layer in a selection", "select_layers", scope(R"("layerIds":[1,-4])"),
       "LAYER_NOT_FOUND: Layer -4 is not in the active composition."},
      {"a frame before ip", "get_layer_detail", scope(R"("layerId":1,"frame":-1)"),
       "INVALID_FRAME: Use an absolute frame from 0 up to, but excluding, 60."},
      {"the frame after the playhead's last", "get_layer_detail",
       scope(R"("layerId":1,"frame":60)"),
       "INVALID_FRAME: Use an absolute frame from 0 up to, but excluding, 60."},
      {"the last playhead frame passes", "get_layer_detail", scope(R"("layerId":1,"frame":59)"),
       "ok"},
      // Tool rules.
      {"both path targets", "get_path_nodes",
       scope(R"("layerId":1,"shapePath":[0,0],"maskIndex":0)"),
       "INVALID_INPUT: Choose either shapePath or maskIndex."},
      {"a missing mask", "get_path_nodes", scope(R"("layerId":3,"maskIndex":2)"),
       "MASK_NOT_FOUND: Read get_layer_detail for the latest maskIndex."},
      {"the crop mask", "get_path_nodes", scope(R"("layerId":3,"maskIndex":0)"),
       "UNSUPPORTED_MASK: This mask is managed by the image crop controls."},
      {"a rectangle is no path", "get_path_nodes", scope(R"("layerId":1,"shapePath":[0,0])"),
       "PATH_NOT_FOUND: No B\u00e9zier path at that shapePath. Call get_path_nodes to find the "
       "path."},
      {"an empty redo list", "edit_history", scope(R"("action":"redo")"),
       "HISTORY_EMPTY: There is no edit to redo."},
      {"timeline rows without a mode or zoom", "set_timeline_view", scope(R"("layerIds":[1])"),
       "INVALID_INPUT: Supply a zoom factor or a row mode. Filtered mode requires properties."},
      {"filtered without properties", "set_timeline_view",
       scope(R"("mode":"filtered","layerIds":[1])"),
       "INVALID_INPUT: Supply a zoom factor or a row mode. Filtered mode requires properties."},
      {"rows without ids or selection", "set_timeline_view", scope(R"("mode":"all")"),
       "INVALID_INPUT: Supply layerIds or select a layer before changing its timeline rows."},
      {"seek without a frame", "preview", scope(R"("action":"seek")"),
       "INVALID_INPUT: Seek requires an absolute frame."},
      {"an offset off step", "preview", scope(R"("action":"seek","frame":1,"offset":2)"),
       "INVALID_INPUT: offset is only for step."},
      {"layer ids off jumps", "preview", scope(R"("action":"play","layerIds":[1])"),
       "INVALID_INPUT: layerIds are only for keyframe or layer boundary jumps."},
      {"step without an offset", "preview", scope(R"("action":"step")"),
       "INVALID_INPUT: Step requires a signed frame offset."},
      {"a boundary jump without layers", "preview", scope(R"("action":"layerIn")"),
       "INVALID_INPUT: Select layers or supply layerIds to jump to a layer boundary."},
      {"a seek to the op", "preview", scope(R"("action":"seek","frame":60)"),
       "INVALID_FRAME: Use an absolute frame from 0 up to, but excluding, 60."},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label tells
  // which row failed.
  for (const Case& c : cases) EXPECT_EQ(failure(c.tool, c.input), c.expected) << c.what;
}

TEST_F(Validation, StringLengthsCountCharactersNotBytes) {
  // 140 characters of four bytes each pass a 140-character field; 141 do not.
  std::string name;
  // The character takes four bytes in UTF-8, so the name is 560 bytes long. A check that counted
  // bytes would refuse it well before the 140-character limit.
  for (int i = 0; i < 140; ++i) name += "\U0001F600";
  Value out;
  // The field's rule is read directly, without a tool call, so nothing but the length check can
  // decide the result.
  FieldSpec spec = kind::displayName();
  // read returns an error or nothing, so a false result means the value was accepted.
  EXPECT_FALSE(spec.read(Value(name), "input.name", out));
  auto e = spec.read(Value(name + "\U0001F600"), "input.name", out);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "input.name must contain 1\u2013140 characters.");
}

TEST_F(Validation, TheEditorMustBeReadyIdleAndOnTheExpectedScope) {
  // Busy: an edit tool refuses while the user drags; a read-only tool answers.
  in.beginInteraction(core::Interaction::Drag);
  // The input is valid and its scope is current, so the drag is the only reason for the refusal.
  EXPECT_EQ(failure("select_layers", scope(R"("layerIds":[1])")),
            "EDITOR_BUSY: Finish the active edit or close the dialog before calling this tool.");
  EXPECT_EQ(failure("get_layer_detail", scope(R"("layerId":1)")), "ok");
  // The drag has to end here, or the refusals in the loop below could come from it and not from
  // the flags.
  in.cancelInteraction();
  // An open dialog and a running export are tried separately, since either one alone must block an
  // edit.
  for (const char* flags : {R"({"modalOpen":true})", R"({"exporting":"gif"})"}) {
    run("setEditorFlags", flags);
    EXPECT_EQ(failure("edit_history", scope(R"("action":"undo")")),
              "EDITOR_BUSY: Finish the active edit or close the dialog before calling this tool.")
        << flags;
    // Both flags are cleared after each round. Without this, modalOpen would still be set in the
    // second round and would hide whether exporting blocks by itself.
    run("setEditorFlags", R"({"modalOpen":false,"exporting":""})");
  }
  // Not ready: no workspace at all.
  in.replaceWorkspace({}, Value::array(), "");
  // The call names project "doc", which no longer exists, yet the answer is PROJECT_NOT_READY and
  // not STALE_PROJECT: readiness is checked before the scope. This is also the read-only tool that
  // answered during the drag, so being read-only does not help without a project.
  EXPECT_EQ(failure("get_layer_detail", scope(R"("layerId":1)")),
            "PROJECT_NOT_READY: Open a project or call new_animation from the project launcher, "
            "then read get_editor_state.");
}

TEST_F(Validation, LockedLayersAreRefusedWhereAnUnlockedOneIsNeeded) {
  run("toggleLayerLock", R"({"id":1})");
  // Without the third argument a locked layer is still found, so code that only reads can use it.
  // Callers that need an unlocked layer must ask for that explicitly, as below.
  LayerLookup free = lookupLayer(in, 1);
  EXPECT_TRUE(free.layer);
  LayerLookup locked = lookupLayer(in, 1, true);
  // ASSERT stops the test here if there is no error, because the next lines dereference it.
  ASSERT_TRUE(locked.error);
  EXPECT_EQ(locked.error->code, "LAYER_LOCKED");
  EXPECT_EQ(locked.error->message, "Layer 1 is locked in the editor.");
}

TEST_F(Validation, AFailedCallLeavesTheProjectAndHistoryAsTheyWere) {
  // Both values are taken before the failing calls, so the checks at the end compare with the real
  // starting point and not with assumed contents.
  Value before = root();
  std::size_t steps = undoSteps();
  // Layer 1 exists and 99 does not. The call must be refused as a whole: selecting 1 before
  // noticing 99 would leave a selection behind, which the check below would catch.
  failure("select_layers", scope(R"("layerIds":[1,99])"));
  // Frame 600 is far past the last frame, 59. The playhead must stay at 0 and not be moved to the
  // nearest valid frame.
  failure("preview", scope(R"("action":"seek","frame":600)"));
  EXPECT_TRUE(root().identical(before));
  EXPECT_EQ(undoSteps(), steps);
  EXPECT_TRUE(in.state.selectedIds.empty());
  EXPECT_EQ(in.state.playheadFrame, 0);
}

}  // namespace
}  // namespace qm::agent
