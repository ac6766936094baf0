// The inspection and view tools on a small document: what they read, what
// they change in the editor, and the guidance tool.
#include <sstream>

#include "engine/agent/guidance_documents.h"
#include "engine/agent/tests/agent_test_support.h"
#include "engine/model/effects.h"

namespace qm::agent {
namespace {

using testing::J;
using testing::project;
using testing::shapeLayer;
using testing::ToolTest;

// A shape layer with two paths in nested groups, its position keyed at 10 and 40.
std::string twoPathLayer(int id) {
  // The indices inside this literal are what the tests address. Outer is item 0 of the shapes and
  // holds the path First at 0, the group Inner at 1 and the stroke at 2. The paths are therefore
  // [0,0] and [0,1,0], and the stroke's key is .0.2. Putting an item in front of any of these
  // changes the expected values below.
  std::ostringstream s;
  s << R"({"ind":)" << id << R"(,"ty":4,"nm":"Paths","ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
    << R"("p":{"a":1,"k":[{"t":10,"s":[100,100,0],"o":{"x":[0.3],"y":[0]},"i":{"x":[0.7],"y":[1]}},{"t":40,"s":[200,100,0]}]},)"
    << R"("a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"shapes":[)"
    << R"({"ty":"gr","nm":"Outer","it":[{"ty":"sh","nm":"First","ks":{"a":0,"k":{"c":false,"v":[[0,0],[10,0]],"i":[[0,0],[-2,0]],"o":[[2,0],[0,0]]}}},)"
    << R"({"ty":"gr","nm":"Inner","it":[{"ty":"sh","ks":{"a":0,"k":{"c":true,"v":[[0,0],[5,0],[5,5]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]]}}},)"
    << R"({"ty":"tr","p":{"a":0,"k":[1,2]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]},)"
    << R"({"ty":"st","c":{"a":0,"k":[0,0,1,1]},"o":{"a":0,"k":100},"w":{"a":0,"k":3},"lc":2,"lj":2},)"
    << R"({"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}],)"
    << R"("ip":0,"op":120,"st":0})";
  return s.str();
}

class Inspection : public ToolTest {
 protected:
  // Layer 1 is the plain shape and layer 2 the one with nested paths and keys; the tests below
  // refer to them by these ids.
  void openTwo() {
    open(project("[" + shapeLayer(1, "Box", 100, 50) + "," + twoPathLayer(2) + "]"));
  }
};

// Before a document is open the answer holds the status and nothing else. The opening state has to
// be read first, because the launcher flag stays set for the rest of the test.
TEST_F(Inspection, EditorStateHasAStatusFormBeforeAProjectIsReady) {
  EXPECT_EQ(json::write(data("get_editor_state", "{}")), R"({"status":"opening"})");
  run("setEditorFlags", R"({"launcherShown":true})");
  EXPECT_EQ(json::write(data("get_editor_state", "{}")), R"({"status":"launcher"})");
}

// Uses 120 layers so that the list needs more than two pages of 50, which gives a full page, a
// middle and a short last one.
TEST_F(Inspection, EditorStateSummarisesTheCompositionAndPagesItsLayers) {
  std::string layers = "[";
  for (int i = 1; i <= 120; ++i)
    layers += (i > 1 ? "," : "") + shapeLayer(i, "L" + std::to_string(i));
  open(project(layers + "]"));
  run("setSelection", R"({"ids":[3]})");
  Value s = data("get_editor_state", "{}");
  EXPECT_EQ(s["status"].as_string(), "editor");
  // The status comes first in the answer, so a caller can tell the forms apart before reading the
  // rest.
  EXPECT_EQ(s.member(0).name(), "status");
  EXPECT_EQ(s["projectId"].as_string(), "doc");
  EXPECT_EQ(json::write(s["compPath"]), "[]");
  EXPECT_EQ(s["name"].as_string(), "Test");
  EXPECT_EQ(s["width"].as_number(), 512);
  EXPECT_EQ(s["fps"].as_number(), 60);
  EXPECT_EQ(s["outFrame"].as_number(), 120);
  EXPECT_EQ(s["activeTool"].as_string(), "select");
  EXPECT_EQ(json::write(s["selectedLayerIds"]), "[3]");
  // Neither opening the document nor the selection made above counts as an edit to undo.
  EXPECT_FALSE(s["canUndo"].as_bool());
  // The first page holds 50 layers, the count still covers the whole composition, and the next
  // offset is the index right after the page.
  EXPECT_EQ(s["layers"].size(), 50u);
  EXPECT_EQ(s["layerCount"].as_number(), 120);
  EXPECT_EQ(s["nextLayerOffset"].as_number(), 50);
  EXPECT_EQ(json::write(s["layers"][0]),
            R"({"layerId":1,"name":"L1","kind":"shape","inFrame":0,"outFrame":120,"visible":true,)"
            R"("locked":false,"animated":[]})");
  // Offsets count from zero and these ids from one, so offset 100 begins with layer 101. Twenty
  // layers are left, and a null next offset marks the end.
  Value last = data("get_editor_state", R"({"layerOffset":100})");
  EXPECT_EQ(last["layers"].size(), 20u);
  EXPECT_EQ(last["layers"][0]["layerId"].as_number(), 101);
  EXPECT_TRUE(last["nextLayerOffset"].is_null());
}

TEST_F(Inspection, LayerDetailReadsPropertiesKeysTracksAndPaints) {
  openTwo();
  Value d = data("get_layer_detail", scoped(R"("layerId":2,"frame":25)"));
  EXPECT_EQ(d.member(0).name(), "projectId");
  EXPECT_EQ(d["layerId"].as_number(), 2);
  EXPECT_EQ(json::write(d["animated"]), R"(["position"])");
  EXPECT_EQ(d["frame"].as_number(), 25);
  const Value& p = d["properties"]["position"];
  EXPECT_EQ(p["keyframeCount"].as_number(), 2);
  // A key's curve joins the two handles stored on it: x1 and y1 come from its o, 0.3 and 0, and x2
  // and y2 from its i, 0.7 and 1.
  EXPECT_EQ(json::write(p["keys"][0]),
            R"({"frame":10,"value":[100,100,0],"easing":{"x1":0.3,"y1":0,"x2":0.7,"y2":1}})");
  // Frame 25 lies halfway between the keys at 10 and 40. The test asks just for a value strictly
  // between 100 and 200, so it does not depend on how exactly the easing is solved.
  EXPECT_EQ(p["value"][0].as_number() > 100 && p["value"][0].as_number() < 200, true);
  EXPECT_TRUE(d["properties"].contains("opacity"));
  EXPECT_FALSE(d["properties"].contains("size"));  // two paths, no single native primitive

  // Track rows are hidden until the layer's timeline row is expanded.
  const Value& tracks = d["timelineTracks"];
  // The size is asserted so that a first track exists to look at.
  ASSERT_GT(tracks.size(), 0u);
  EXPECT_FALSE(tracks[0]["visible"].as_bool());
  // Opens one property's row. In the second reading the tracks with key p are visible and the
  // others stay hidden, so visibility is decided track by track.
  data("set_timeline_view", scoped(R"("layerIds":[2],"properties":["position"])"));
  Value after = data("get_layer_detail", scoped(R"("layerId":2)"));
  for (const Value& t : after["timelineTracks"].items())
    EXPECT_EQ(t["visible"].as_bool(), t["track"].as_string() == "p") << t["track"].as_string();

  // Paints and groups, depth first.
  EXPECT_EQ(d["shapeGroups"].size(), 2u);
  // Inner is the second group found and sits at index 1 inside Outer, hence [0,1]. Its position is
  // the one in its own tr item, not the layer's.
  EXPECT_EQ(json::write(d["shapeGroups"][1]["groupPath"]), "[0,1]");
  EXPECT_EQ(json::write(d["shapeGroups"][1]["properties"]["position"]), "[1,2]");
  ASSERT_EQ(d["paints"].size(), 1u);
  // The key spells out the place of the stroke: item 2 of group 0. The colour channels 0, 0, 1
  // become #0000ff, and the cap and join keep their stored numbers.
  EXPECT_EQ(
      json::write(d["paints"][0]),
      R"({"paintKey":".0.2","label":"Stroke","group":"Outer","target":"stroke","kind":"solid",)"
      R"("visible":true,"color":"#0000ff","opacity":100,"width":3,"lineCap":2,"lineJoin":2})");
  // Null because everything fits in one answer, and next because the layer stores no matte.
  EXPECT_TRUE(d["nextAppearanceOffset"].is_null());
  EXPECT_TRUE(d["trackMatte"].is_null());
}

TEST_F(Inspection, LayerDetailOfASimpleShapeAndAnImage) {
  // The layer has a matte of type 1 taken from layer 1 and two masks. The second mask is inverted,
  // has opacity 50 and an outline keyed at 0 and 10, which is what the expected text below spells
  // out.
  std::string image =
      R"({"ind":3,"ty":2,"nm":"Photo","refId":"img","ks":{},"ip":0,"op":60,"st":0,"tt":1,"tp":1,)"
      R"("masksProperties":[{"nm":"裁切","mode":"a","pt":{"a":0,"k":{"c":true,"v":[[0,0],[1,0],[1,1]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]]}}},)"
      R"({"nm":"Hole","mode":"s","inv":true,"o":{"a":0,"k":50},"pt":{"a":1,"k":[{"t":0,"s":[{"c":true,"v":[[0,0],[5,0],[5,5]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]]}]},{"t":10,"s":[{"c":true,"v":[[0,0],[6,0],[6,6]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]]}]}]}}]})";
  // The second argument is the asset list. The layer's refId img has to match an entry there for
  // the image size to be known.
  open(project("[" + shapeLayer(1, "Box") + "," + image + "]",
               R"([{"id":"img","w":200,"h":100,"p":"data:image/png;base64,AA=="}])"));
  Value box = data("get_layer_detail", scoped(R"("layerId":1)"));
  EXPECT_EQ(box["color"].as_string(), "#ff0000");
  EXPECT_EQ(json::write(box["properties"]["size"]["value"]), "[100,100]");
  EXPECT_EQ(json::write(box["geometry"]), R"({"shape":"rect","size":[100,100],"cornerRadius":0})");

  Value photo = data("get_layer_detail", scoped(R"("layerId":3)"));
  EXPECT_EQ(photo["maskCount"].as_number(), 1);  // the crop mask is the crop controls'
  // maskIndex is the place in the stored list, crop mask included, so the first mask listed has
  // index 1 although the count is 1. Expansion reads as 0 when the mask stores none, and animated
  // names the outline because that alone has keys.
  EXPECT_EQ(json::write(photo["masks"][0]),
            R"({"maskIndex":1,"name":"Hole","mode":"subtract","inverted":true,"opacity":50,)"
            R"("expansion":0,"outline":{"vertexCount":3,"closed":true},"animated":["outline"]})");
  EXPECT_EQ(json::write(photo["trackMatte"]), R"({"mode":"alpha","sourceLayerId":1})");
  EXPECT_EQ(photo["image"]["assetId"].as_string(), "img");
  // Width comes from the asset record, as the layer itself stores no size.
  EXPECT_EQ(photo["image"]["width"].as_number(), 200);
  EXPECT_EQ(photo["assetId"].as_string(), "img");
}

TEST_F(Inspection, LayerDetailReadsEffectParametersAsTheAgentWritesThem) {
  // Layer values are not changed in place: each step returns the new layer, which has to be
  // assigned back. The order of the two additions decides the effect indices, shadow 0 and blur 1.
  Value layer = J(shapeLayer(1, "Box"));
  layer = *model::addLayerEffect(layer, model::effectDefinitionByKind("dropShadow")->ty);
  layer = *model::addLayerEffect(layer, model::effectDefinitionByKind("gaussianBlur")->ty);
  // The blur's direction keyed: an option parameter is read-only while keyed.
  layer = layer.set_in({"ef", 1, "ef", 1, "v"},
                       J(R"({"a":1,"k":[{"t":0,"s":[2],"h":1},{"t":10,"s":[3]}]})"));
  open(project("[" + json::write(layer) + "]"));
  Value d = data("get_layer_detail", scoped(R"("layerId":1,"frame":0)"));
  EXPECT_EQ(d["effectCount"].as_number(), 2);
  const Value& shadow = d["effects"][0];
  EXPECT_EQ(shadow["kind"].as_string(), "dropShadow");
  EXPECT_TRUE(shadow["enabled"].as_bool());
  // An unkeyed parameter reports its value with an empty key list and can be edited.
  EXPECT_EQ(json::write(shadow["parameters"]["opacity"]),
            R"({"value":50,"editable":true,"keyframeCount":0,"keys":[]})");
  EXPECT_EQ(shadow["parameters"]["color"]["value"].as_string(), "#000000");
  const Value& blur = d["effects"][1];
  EXPECT_EQ(blur["effectIndex"].as_number(), 1);
  // Stored option numbers are shown as names: 2 reads as horizontal and 3 as vertical. The first
  // key carries h and so reads as a hold; the last has no handles and gets the straight curve from
  // 0,0 to 1,1.
  EXPECT_EQ(json::write(blur["parameters"]["direction"]),
            R"({"value":"horizontal","editable":false,"keyframeCount":2,"keys":[)"
            R"({"frame":0,"value":"horizontal","easing":"hold"},)"
            R"({"frame":10,"value":"vertical","easing":{"x1":0,"y1":0,"x2":1,"y2":1}}]})");
  // Being read-only belongs to the single parameter: the keyed direction does not lock the rest of
  // the effect.
  EXPECT_TRUE(blur["parameters"]["blurriness"]["editable"].as_bool());
  // Paged from effectOffset.
  Value second = data("get_layer_detail", scoped(R"("layerId":1,"effectOffset":1)"));
  // Offset 1 skips the shadow, leaving the blur as the first and sole entry of the page.
  ASSERT_EQ(second["effects"].size(), 1u);
  EXPECT_EQ(second["effects"][0]["kind"].as_string(), "gaussianBlur");
}

// With several paths and none chosen, the answer is a list to choose from and holds no nodes. A
// path without a stored name is listed with null.
TEST_F(Inspection, PathNodesListSeveralPathsAndReadOne) {
  openTwo();
  Value list = data("get_path_nodes", scoped(R"("layerId":2)"));
  EXPECT_EQ(list["pathCount"].as_number(), 2);
  EXPECT_EQ(json::write(list["paths"]),
            R"([{"shapePath":[0,0],"name":"First"},{"shapePath":[0,1,0],"name":null}])");
  EXPECT_FALSE(list.contains("nodes"));

  Value local = data("get_path_nodes", scoped(R"("layerId":2,"shapePath":[0,0])"));
  EXPECT_EQ(local["coordinateSpace"].as_string(), "local");
  EXPECT_FALSE(local["closed"].as_bool());
  EXPECT_EQ(local["vertexCount"].as_number(), 2);
  // Tangents are offsets from their own point: -2,0 beside the point 10,0 means a handle at 8,0.
  EXPECT_EQ(json::write(local["nodes"][1]),
            R"({"nodeIndex":1,"point":[10,0],"inTangent":[-2,0],"outTangent":[0,0]})");
  EXPECT_TRUE(local["nextNodeOffset"].is_null());

  // In composition pixels: the inner group's offset (1, 2) and the layer's
  // position at frame 0 (100, 100); tangents move with the linear part only.
  Value comp =
      data("get_path_nodes",
           scoped(R"("layerId":2,"shapePath":[0,1,0],"frame":0,"coordinateSpace":"composition")"));
  // Node 1 is stored at 5,0, so the result is 5+1+100 and 0+2+100. Frame 0 is before the first key
  // at 10, and the position there is that key's value.
  EXPECT_EQ(json::write(comp["nodes"][1]["point"]), "[106,102]");
  // If the offsets were applied to tangents as well, this zero tangent would come out as 101,102.
  EXPECT_EQ(json::write(comp["nodes"][1]["inTangent"]), "[0,0]");
}

// A layer with a single path needs no shapePath; the answer names the one it used. Paging keeps
// the original numbering: offset 1 of three nodes returns two, and the first of them is still node
// 1.
TEST_F(Inspection, PathNodesOfALayerWithOnePathReadItDirectly) {
  std::string one =
      R"({"ind":5,"ty":4,"nm":"Pen","ks":{},"shapes":[{"ty":"gr","it":[{"ty":"sh","ks":{"a":0,"k":{"c":true,"v":[[0,0],[5,0],[5,5]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]]}}}]}],"ip":0,"op":120,"st":0})";
  open(project("[" + one + "]"));
  Value nodes = data("get_path_nodes", scoped(R"("layerId":5,"nodeOffset":1)"));
  EXPECT_EQ(json::write(nodes["shapePath"]), "[0,0]");
  EXPECT_EQ(nodes["nodes"].size(), 2u);
  EXPECT_EQ(nodes["nodes"][0]["nodeIndex"].as_number(), 1);
}

// A repeated id is dropped and the order of first mention kept, so 2,1,2 becomes 2,1. The first id
// is the primary one, and its timeline row is opened in full, stored as true.
TEST_F(Inspection, SelectLayersSetsTheSelectionAndOpensThePrimaryRow) {
  openTwo();
  Value s = data("select_layers", scoped(R"("layerIds":[2,1,2])"));
  EXPECT_EQ(json::write(s["selectedLayerIds"]), "[2,1]");
  EXPECT_EQ(json::write(in.state.timelineExpansion), R"({"2":true})");
  // An empty list is a valid request that clears the selection.
  Value cleared = data("select_layers", scoped(R"("layerIds":[])"));
  EXPECT_EQ(json::write(cleared["selectedLayerIds"]), "[]");
  EXPECT_TRUE(in.state.selectedIds.empty());
}

TEST_F(Inspection, TimelineViewSetsRowsAndZoom) {
  openTwo();
  // The next call names no layers, so it falls back to this selection and reports layer 1 as the
  // one it changed.
  run("setSelection", R"({"ids":[1]})");
  Value v =
      data("set_timeline_view",
           scoped(R"("mode":"filtered","properties":["anchor","maskPath","anchor"],"zoom":3)"));
  // The repeated anchor is dropped here too, and the answer keeps the public property names.
  EXPECT_EQ(json::write(v), R"({"projectId":"doc","compPath":[],"zoom":3,"layerIds":[1],)"
                            R"("mode":"filtered","properties":["anchor","maskPath"]})");
  // The state stores the short track keys, a and mask, in place of the names the caller used.
  EXPECT_EQ(json::write(in.state.timelineExpansion), R"({"1":["a","mask"]})");
  EXPECT_EQ(in.state.timelineZoom, 3);
  // Opening layer 2 leaves layer 1 as it was. Collapsing layer 1 then removes its entry
  // altogether, so the map ends with layer 2 alone.
  data("set_timeline_view", scoped(R"("mode":"all","layerIds":[2])"));
  data("set_timeline_view", scoped(R"("mode":"collapsed","layerIds":[1])"));
  EXPECT_EQ(json::write(in.state.timelineExpansion), R"({"2":true})");
  // With zoom alone the answer leaves out the rows, even though a layer is selected: the fallback
  // to the selection applies when rows are being set.
  EXPECT_EQ(json::write(data("set_timeline_view", scoped(R"("zoom":1)"))),
            R"({"projectId":"doc","compPath":[],"zoom":1})");
}

// The pen variant is remembered apart from the active tool. Switching to node changes activeTool
// while penTool still reads pen-convert.
TEST_F(Inspection, PenToolSwitchesTheCanvasTool) {
  openTwo();
  Value pen = data("set_pen_tool", scoped(R"("mode":"pen-convert")"));
  EXPECT_EQ(pen["activeTool"].as_string(), "pen-convert");
  EXPECT_EQ(pen["penTool"].as_string(), "pen-convert");
  run("setSelection", R"({"ids":[2]})");
  Value node = data("set_pen_tool", scoped(R"("mode":"node")"));
  EXPECT_EQ(node["activeTool"].as_string(), "node");
  EXPECT_EQ(node["penTool"].as_string(), "pen-convert");
  EXPECT_TRUE(node["pathMode"].as_bool());
}

TEST_F(Inspection, PreviewMovesThePlayheadAndLeavesTheCaptureToThePage) {
  openTwo();
  // Uses call and not data because the envelope around the data is what is being tested: the
  // engine moves the playhead, marks the call for the page and hands the input back for it to
  // finish.
  Value seek = call("preview", scoped(R"("action":"capture","frame":30)"));
  EXPECT_TRUE(seek["platform"].as_bool());
  EXPECT_EQ(json::write(seek["input"]), scoped(R"("action":"capture","frame":30)"));
  EXPECT_EQ(json::write(seek["data"]),
            R"({"projectId":"doc","compPath":[],"frame":30,"playing":false})");

  // A step is clamped to the composition.
  data("preview", scoped(R"("action":"seek","frame":2)"));
  // From frame 2 a step of -5 would give -3, which is held at 0.
  EXPECT_EQ(data("preview", scoped(R"("action":"step","offset":-5)"))["frame"].as_number(), 0);

  // Keyframe jumps see only expanded rows.
  EXPECT_EQ(data("preview", scoped(R"("action":"nextKeyframe")"))["frame"].as_number(), 119);
  data("set_timeline_view", scoped(R"("mode":"all","layerIds":[2])"));
  // Back to the start, since the jump above left the playhead at 119, past both keys.
  data("preview", scoped(R"("action":"firstFrame")"));
  EXPECT_EQ(data("preview", scoped(R"("action":"nextKeyframe")"))["frame"].as_number(), 10);
  EXPECT_EQ(data("preview", scoped(R"("action":"nextKeyframe")"))["frame"].as_number(), 40);
  // The playhead stands on the key at 40, so the previous one is 10 and not 40 itself.
  EXPECT_EQ(data("preview", scoped(R"("action":"previousKeyframe")"))["frame"].as_number(), 10);
  EXPECT_EQ(data("preview", scoped(R"("action":"lastFrame")"))["frame"].as_number(), 119);
  EXPECT_EQ(data("preview", scoped(R"("action":"layerIn","layerIds":[1])"))["frame"].as_number(),
            0);

  // A frame given with play is applied first, so playback starts from 5.
  Value play = data("preview", scoped(R"("action":"play","frame":5)"));
  EXPECT_TRUE(play["playing"].as_bool());
  EXPECT_EQ(play["frame"].as_number(), 5);
  EXPECT_FALSE(data("preview", scoped(R"("action":"pause")"))["playing"].as_bool());
}

// The rename is the only edit, so undoing it leaves nothing more to undo and one step to redo.
// After the redo that stack is empty again, and a second redo is answered with an error, not
// ignored.
TEST_F(Inspection, EditHistoryUndoesAndRedoesOneEdit) {
  openTwo();
  run("renameLayer", R"({"id":1,"name":"Renamed"})");
  Value undone = data("edit_history", scoped(R"("action":"undo")"));
  EXPECT_EQ(json::write(undone),
            R"({"projectId":"doc","compPath":[],"canUndo":false,"canRedo":true})");
  EXPECT_EQ(in.findLayer(1)->get("nm").as_string(), "Box");
  data("edit_history", scoped(R"("action":"redo")"));
  EXPECT_EQ(in.findLayer(1)->get("nm").as_string(), "Renamed");
  EXPECT_EQ(failure("edit_history", scoped(R"("action":"redo")")),
            "HISTORY_EMPTY: There is no edit to redo.");
}

// Runs without opening a project, so the guidance must not depend on one.
TEST_F(Inspection, GuidanceAnswersWithoutAProjectAndListsTheReferences) {
  Value overview = data("get_motion_design_skill", "{}");
  EXPECT_EQ(overview["section"].as_string(), "overview");
  EXPECT_EQ(overview["uri"].as_string(), "quillmote://skills/quillmote-motion-design/SKILL.md");
  EXPECT_EQ(overview["markdown"].as_string(), guidanceDocuments().front().text);
  const Value& refs = overview["references"];
  // Six of the seven documents: the overview does not list itself.
  ASSERT_EQ(refs.size(), 6u);
  EXPECT_EQ(
      json::write(refs[0]),
      R"({"section":"direction","uri":"quillmote://skills/quillmote-motion-design/references/direction.md",)"
      R"("name":"quillmote-motion-design-direction","title":"Motion direction",)"
      R"("description":"Intent, motion personality, animation principles, and property choices.",)"
      R"("mimeType":"text/markdown"})");
  // A skill of its own goes by its plain skill name, while a reference such as direction has its
  // section added to the name of the skill it belongs to.
  EXPECT_EQ(refs[4]["name"].as_string(), "quillmote-playful-animation");
  EXPECT_EQ(refs[5]["name"].as_string(), "quillmote-pseudo-3d");
  // Leaving the section out and asking for overview by name have to give the same answer,
  // references included.
  EXPECT_EQ(json::write(data("get_motion_design_skill", R"({"section":"overview"})")),
            json::write(overview));
  Value timing = data("get_motion_design_skill", R"({"section":"timing"})");
  EXPECT_EQ(timing["uri"].as_string(),
            "quillmote://skills/quillmote-motion-design/references/timing.md");
  // The list of references belongs to the overview; a single section comes without it.
  EXPECT_FALSE(timing.contains("references"));
}

}  // namespace
}  // namespace qm::agent
