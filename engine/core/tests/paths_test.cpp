// Path, mask and drawing actions on the store.
#include "engine/core/tests/store_test_support.h"

namespace qm::core::testing {
namespace {

// A shape layer whose only group holds one path item (`ks` given).
std::string pathLayer(int id, std::string_view ks, std::string_view extra = "") {
  // Tests index into this layout, so its order matters: the group holds the path at 0, the fill at
  // 1 and the transform at 2. `ks` is pasted in as it comes and must be a complete JSON value;
  // `extra` follows the last property, so it has to start with a comma.
  std::ostringstream s;
  s << R"({"ddd":0,"ind":)" << id << R"(,"ty":4,"nm":"Path )" << id
    << R"(","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[256,256,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"shapes":[{"ty":"gr","nm":"Shape","it":[{"ty":"sh","ks":)"
    << ks
    << R"(},{"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1},{"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}],"ip":0,"op":120,"st":0,"bm":0)"
    << extra << "}";
  return s.str();
}

// Three nodes, the fewest a closed path may have, so deleting one of them must be refused. The
// zero tangents keep the sides straight, which makes midpoints easy to work out.
constexpr std::string_view kTriangle =
    R"({"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]],"v":[[0,0],[100,0],[50,80]],"c":true})";
constexpr std::string_view kSquare =
    R"({"i":[[0,0],[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0],[0,0]],"v":[[0,0],[100,0],[100,100],[0,100]],"c":true})";

// A static path sits directly in `k`, while each keyframe of an animated one wraps it in a
// one-element list `s`. That is why assertions on keys go through an extra [0].
std::string staticPath(std::string_view path) { return R"({"a":0,"k":)" + std::string(path) + "}"; }
// Both keys hold the same square, so the shape is still that square at a frame in between and an
// edit made there stands out.
std::string animatedPath() {
  return R"({"a":1,"k":[{"t":0,"s":[)" + std::string(kSquare) + R"(]},{"t":60,"s":[)" +
         std::string(kSquare) + "]}]}";
}

class PathsTest : public StoreTest {};

// Gives the whole `ks` property, so callers add "k" for the path or the key list. It reaches just
// the first item of the first group; tests with a second path or nested groups spell out their own
// route.
const Value& pathItem(const Value& root, std::size_t layer = 0) {
  return root["layers"][layer]["shapes"][0]["it"][0]["ks"];
}

TEST_F(PathsTest, ModifyPathWritesTheEditedPathAndMergesByKey) {
  open(project("[" + pathLayer(1, staticPath(kSquare)) + "]"));
  run("setSelection", R"({"ids":[1]})");
  const std::string before = compact(root());
  const std::string moved =
      R"({"i":[[0,0],[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0],[0,0]],"v":[[10,0],[100,0],[100,100],[0,100]],"c":true})";
  run("modifyPath", R"({"path":)" + moved + R"(,"mergeKey":"path:1"})");
  // Time passes between the two edits, yet the shared mergeKey still joins them: x ends at 20 and
  // there is one undo step. Undoing it must skip the intermediate 10 and restore the original
  // text.
  clockMs += 200;
  run("modifyPath",
      R"({"path":{"i":[[0,0],[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0],[0,0]],"v":[[20,0],[100,0],[100,100],[0,100]],"c":true},"mergeKey":"path:1"})");
  EXPECT_EQ(pathItem(root())["k"]["v"][0][0].as_number(), 20);
  EXPECT_EQ(undoSteps(), 1u);
  run("undo");
  EXPECT_EQ(compact(root()), before);

  // With two path items the layer has no single path: the one selected among its
  // groups is edited, and without a selection there is nothing to edit.
  Value layer = J(pathLayer(1, staticPath(kSquare)));
  const Value& items = layer["shapes"][0]["it"];
  // The copy goes in at index 1, which pushes the fill to 2 and the transform to 3. Both paths
  // start out equal, so the vertex checks below tell which of them was written.
  layer = layer.set_in({"shapes", 0, "it"}, items.insert(1, items[0]));
  open(project("[" + compact(layer) + "]"));
  run("setSelection", R"({"ids":[1]})");
  // The last argument of run marks a call that is expected to fail; the returned value is then the
  // error, with its code.
  EXPECT_EQ(run("modifyPath", R"({"path":)" + moved + "}", true)["code"].as_string(), "NOT_FOUND");
  // The path lists indices from the layer down: group 0, then item 1, the inserted copy.
  run("selectShapePath", R"({"layerId":1,"path":[0,1]})");
  run("modifyPath", R"({"path":)" + moved + "}");
  EXPECT_EQ(root()["layers"][0]["shapes"][0]["it"][1]["ks"]["k"]["v"][0][0].as_number(), 10);
  EXPECT_EQ(pathItem(root())["k"]["v"][0][0].as_number(), 0);

  // Unequal lists and paths with too few vertices are bad input.
  Value bad = run("modifyPath", R"({"path":{"i":[[0,0]],"o":[],"v":[[0,0]]}})", true);
  EXPECT_EQ(bad["code"].as_string(), "INVALID_INPUT");
}

TEST_F(PathsTest, ModifyPathOnAnAnimatedPathKeysTheCurrentFrame) {
  open(project("[" + pathLayer(1, animatedPath()) + "]"));
  run("setSelection", R"({"ids":[1]})");
  // Frame 30 lies between the keys at 0 and 60, so the edit has to add a key instead of
  // overwriting one.
  run("setFrame", R"({"frame":30})");
  const std::string moved =
      R"({"i":[[0,0],[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0],[0,0]],"v":[[0,0],[120,0],[100,100],[0,100]],"c":true})";
  run("modifyPath", R"({"path":)" + moved + "}");
  const Value& keys = pathItem(root())["k"];
  // The new key takes index 1 because the list stays in time order: 0, 30, 60.
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[1]["t"].as_number(), 30);
  EXPECT_EQ(keys[1]["s"][0]["v"][1][0].as_number(), 120);

  // A different node count on an animated path is refused, with the notice.
  std::string rootBefore = compact(root());
  // The triangle has three nodes against the square's four. A refusal is not an error: the call is
  // run without the failure flag and answers with a notice key and `changed` set to false.
  Value out = run("modifyPath", R"({"path":)" + std::string(kTriangle) + "}");
  EXPECT_EQ(out["refused"]["key"].as_string(), "动画路径需保持节点数一致");
  EXPECT_FALSE(out["changed"].as_bool());
  EXPECT_EQ(compact(root()), rootBefore);
}

TEST_F(PathsTest, TopologyEditsAndTheirRefusals) {
  // Layer 1 is static and open to topology edits; layer 2 is animated and has a fixed node count.
  // The cases below choose between them by selection.
  open(project("[" + pathLayer(1, staticPath(kTriangle)) + "," + pathLayer(2, animatedPath()) +
               "]"));
  run("setSelection", R"({"ids":[1]})");
  const std::string before = compact(root());

  // Segment 0 runs from (0,0) to (100,0). With no `t` given it is split halfway, so the new node
  // lands at x = 50, directly after node 0 as vertex 1.
  Value ins = run("editPathTopology", R"({"op":"insert","index":0})");
  EXPECT_EQ(ins["vertex"].as_number(), 1);
  const Value& v = pathItem(root())["k"]["v"];
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[1][0].as_number(), 50);  // the middle of the first segment (t 0.5)
  // The inserted node becomes the point selection, replacing whatever was selected before.
  EXPECT_EQ(in.state.selectedPoints, std::vector<int>{1});
  run("undo");
  EXPECT_EQ(compact(root()), before);

  struct Case {
    int layer;
    std::string input;
    std::string refusal;  // empty: bad input
  };
  // Deleting from the triangle would leave two nodes, and both edits of the animated square would
  // change its count of four. Index 7 lies outside the triangle's three segments, which makes it
  // an input error and not a refusal.
  const std::vector<Case> cases = {
      {1, R"({"op":"delete","index":0})", "闭合路径至少需要 3 个节点"},
      {2, R"({"op":"insert","index":0,"t":0.25})", "动画路径需保持节点数一致"},
      {2, R"({"op":"delete","index":1})", "动画路径需保持节点数一致"},
      {1, R"({"op":"insert","index":7})", ""},
  };
  for (const Case& c : cases) {
    run("setSelection", R"({"ids":[)" + std::to_string(c.layer) + "]}");
    // Counted after the selection change, so the comparison covers the topology command alone.
    // Neither a refusal nor an error may leave an undo step behind.
    std::size_t steps = undoSteps();
    Value out = run("editPathTopology", c.input, c.refusal.empty());
    if (c.refusal.empty())
      EXPECT_EQ(out["code"].as_string(), "INVALID_INPUT") << c.input;
    else
      EXPECT_EQ(out["refused"]["key"].as_string(), c.refusal) << c.input;
    EXPECT_EQ(undoSteps(), steps) << c.input;
  }
  EXPECT_EQ(compact(root()), before);

  // Without an editable path there is nothing to edit.
  open(project("[" + shapeLayer(1, "Box") + "]"));
  run("setSelection", R"({"ids":[1]})");
  EXPECT_EQ(run("editPathTopology", R"({"op":"insert","index":0})", true)["code"].as_string(),
            "NOT_FOUND");
}

TEST_F(PathsTest, MasksAreDrawnOnTheSelectedLayerAndNodeEdited) {
  open(project("[" + shapeLayer(1, "Box") + "," + shapeLayer(2, "Other") + "]"));
  Value none = run("beginMask", R"({"shape":"rectangle"})");
  EXPECT_EQ(none["refused"]["key"].as_string(), "请先选择一个图层再添加蒙版");
  // The refusal has to come before the interaction starts, otherwise a drag with no layer to
  // receive the mask would stay pending.
  EXPECT_FALSE(in.hasPendingInteraction());

  run("setSelection", R"({"ids":[1]})");
  const std::string before = compact(root());
  run("beginMask", R"({"shape":"ellipse"})");
  EXPECT_EQ(in.state.interaction, Interaction::MaskDrag);
  EXPECT_EQ(noticeKey(), "在画布上拖出{0}蒙版范围，单击覆盖整个图层");
  // The notice keeps its key with the {0} placeholder and carries the shape's name separately as
  // an argument, so the two are checked apart.
  EXPECT_EQ(in.state.notice.args, std::vector<std::string>{"椭圆"});
  // A click covers the layer's box: the 100 x 100 rectangle around the layer origin.
  Value added =
      run("finishMask", R"({"start":{"x":256,"y":256},"end":{"x":257,"y":256},"subtract":true})");
  // Start and end are one unit apart, which counts as a click and not as a drag one unit wide.
  EXPECT_EQ(added["maskIndex"].as_number(), 0);
  const Value& mask = root()["layers"][0]["masksProperties"][0];
  // `subtract` was true in the call, and is stored as mode "s".
  EXPECT_EQ(mask["mode"].as_string(), "s");
  const Value& verts = mask["pt"]["k"]["v"];
  ASSERT_EQ(verts.size(), 4u);
  // Mask vertices are in layer space. The covered box reaches from -50 to 50 around the origin, so
  // the topmost node has y = -50. The comparison allows for rounding in the ellipse's computed
  // points.
  EXPECT_NEAR(verts[0][1].as_number(), -50, 1e-9);  // the top of the ellipse
  EXPECT_FALSE(in.hasPendingInteraction());
  // The new mask is made the edited path and path mode is switched on; the modifyPath call below
  // depends on both, as it names no target itself.
  EXPECT_EQ(in.state.maskIndex, std::optional<int>(0));
  EXPECT_TRUE(in.state.pathMode);
  EXPECT_EQ(noticeKey(), "已添加{0}蒙版，拖动节点可调整轮廓");

  // The mask is now the edited path: modifyPath writes it.
  run("modifyPath",
      R"({"path":{"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]],"v":[[0,0],[10,0],[5,5]]}})");
  EXPECT_EQ(root()["layers"][0]["masksProperties"][0]["pt"]["k"]["v"].size(), 3u);
  // Two undos are enough, one for the reshaped outline and one for the added mask, so beginMask
  // itself records no step.
  run("undo");
  run("undo");
  EXPECT_EQ(compact(root()), before);

  // Cancelling leaves no mask and no pending interaction; finishing without beginning fails.
  run("beginMask", R"({"shape":"rectangle"})");
  run("cancelMask");
  EXPECT_FALSE(in.hasPendingInteraction());
  run("finishMask", R"({"start":{"x":0,"y":0},"end":{"x":50,"y":50}})", true);
  EXPECT_EQ(compact(root()), before);

  // editMaskPath chooses a mask for node editing.
  run("setSelection", R"({"ids":[2]})");
  // Layer 2 has no masks, so index 0 does not exist and the call must fail.
  run("editMaskPath", R"({"index":0})", true);
}

TEST_F(PathsTest, PenDrawingFinishesAsAPathLayerOrIsCancelled) {
  open(project("[" + shapeLayer(1, "Box") + "]"));
  const std::string before = compact(root());
  run("finishDrawing", R"({"closed":false})", true);  // nothing is being drawn

  run("startDrawing");
  EXPECT_TRUE(in.state.drawing);
  EXPECT_TRUE(in.hasPendingInteraction());
  const std::string two = R"({"i":[[0,0],[0,0]],"o":[[0,0],[0,0]],"v":[[100,100],[200,100]]})";
  // The path can be handed over with the finishing call. Two nodes are too few for a closed path,
  // and the refusal leaves drawing mode on so that more nodes can be added.
  Value refused = run("finishDrawing", R"({"closed":true,"path":)" + two + "}");
  EXPECT_EQ(refused["refused"]["key"].as_string(), "闭合路径至少需要 3 个节点");
  EXPECT_TRUE(in.state.drawing);
  run("setDraftPath", R"({"path":{"i":[[0,0]],"o":[[0,0]],"v":[[100,100]]}})");
  // No path is passed here, so the stored draft with its single node is the one that gets judged.
  EXPECT_EQ(run("finishDrawing", R"({"closed":false})")["refused"]["key"].as_string(),
            "开放路径至少需要 2 个节点");

  const std::string three =
      R"({"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]],"v":[[100,100],[200,100],[150,200]]})";
  run("setDraftPath", R"({"path":)" + three + "}");
  Value made = run("finishDrawing", R"({"closed":true})");
  // The new layer takes the next free id after 1 and goes to the front of the layer list, which is
  // why it is read at index 0 below.
  EXPECT_EQ(made["layerId"].as_number(), 2);
  const Value& layer = root()["layers"][0];
  EXPECT_EQ(layer["ind"].as_number(), 2);
  const Value& ks = layer["shapes"][0]["it"][0]["ks"]["k"];
  EXPECT_TRUE(ks["c"].as_bool());
  // The layer sits at (256, 256), so canvas x 100 becomes 100 - 256 = -156. Storing canvas
  // coordinates unchanged would shift the drawn shape by the layer's position.
  EXPECT_EQ(ks["v"][0][0].as_number(), 100 - 256);  // canvas to layer space
  EXPECT_FALSE(in.state.drawing);
  EXPECT_FALSE(in.hasPendingInteraction());
  EXPECT_EQ(in.state.selectedIds, std::vector<LayerId>{2});
  EXPECT_TRUE(in.state.pathMode);
  EXPECT_TRUE(in.scaleLinked(2));
  EXPECT_EQ(noticeKey(), "已创建闭合路径");
  // Starting, the draft updates and the two refused attempts leave no steps; the whole drawing is
  // undone as one.
  EXPECT_EQ(undoSteps(), 1u);
  run("undo");
  EXPECT_EQ(compact(root()), before);

  run("startDrawing");
  run("setDraftPath", R"({"path":)" + two + "}");
  run("cancelDrawing");
  EXPECT_FALSE(in.state.drawing);
  // Cancelling has to drop the draft as well as the mode.
  EXPECT_TRUE(in.state.draftPath.is_null());
  EXPECT_FALSE(in.hasPendingInteraction());
  EXPECT_EQ(noticeKey(), "已取消绘制");
  EXPECT_EQ(compact(root()), before);
}

TEST_F(PathsTest, ImageCropAppliesANormalisedRectangle) {
  const std::string image =
      R"({"ddd":0,"ind":1,"ty":2,"nm":"Photo","refId":"image_1","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[256,256,0]},"a":{"a":0,"k":[100,50,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"ip":0,"op":120,"st":0,"bm":0})";
  open(project(
      "[" + image + "," + shapeLayer(2, "Box") + "]",
      R"([{"id":"image_1","w":200,"h":100,"u":"","p":"data:image/png;base64,AAAA","e":1}])"));
  const std::string before = compact(root());
  run("setSelection", R"({"ids":[2]})");
  run("beginImageCrop", "{}", true);  // not an image layer

  run("setSelection", R"({"ids":[1]})");
  Value begun = run("beginImageCrop");
  // With no crop stored on the layer yet, the interaction starts from the whole image, whose width
  // is 1 in normalised units.
  EXPECT_EQ(begun["crop"]["w"].as_number(), 1);
  EXPECT_EQ(in.state.interaction, Interaction::ImageCrop);
  run("finishImageCrop", R"({"x":0.25,"y":0,"w":0.5,"h":1})");
  EXPECT_FALSE(in.hasPendingInteraction());
  const Value& layer = root()["layers"][0];
  EXPECT_EQ(layer["crop"]["x"].as_number(), 0.25);
  // The crop is kept twice: as fractions in `crop` and as a mask in image pixels. The left edge at
  // 0.25 of 200 pixels gives x = 50. Code that changes one of them has to keep the other in step.
  EXPECT_EQ(layer["masksProperties"][0]["pt"]["k"]["v"][0][0].as_number(), 50);
  // The same rectangle again changes nothing; the whole image removes the crop.
  EXPECT_FALSE(run("finishImageCrop", R"({"x":0.25,"y":0,"w":0.5,"h":1})")["changed"].as_bool());
  run("finishImageCrop", R"({"x":0,"y":0,"w":1,"h":1})");
  EXPECT_FALSE(root()["layers"][0].contains("crop"));
  // One step for the crop and one for its removal; repeating the same rectangle added none.
  EXPECT_EQ(undoSteps(), 2u);
  run("undo");
  run("undo");
  EXPECT_EQ(compact(root()), before);
}

}  // namespace
}  // namespace qm::core::testing

namespace qm::core::testing {
namespace {

TEST_F(PathsTest, NodesInsideTransformedGroupsAreShownAndDraggedThroughTheirTransforms) {
  // The path sits in a group moved by (50, 0) and doubled, inside the layer at (256, 256).
  Value layer = J(pathLayer(1, staticPath(kSquare)));
  Value inner = layer["shapes"][0];
  // Item 2 is the group's transform. Replacing its position and scale leaves the path's own
  // vertices as they were, so canvas and path coordinates now differ.
  inner = inner.set("it", inner["it"].set(2, inner["it"][2]
                                                 .set("p", J(R"({"a":0,"k":[50,0]})"))
                                                 .set("s", J(R"({"a":0,"k":[200,200]})"))));
  Value tr = J(
      R"({"ty":"tr","p":{"a":0,"k":[0,10]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}})");
  // The outer group adds a move of (0, 10), so a result that skips one level of nesting shows up
  // in y.
  Value outer = Value::object({{"ty", "gr"}, {"nm", "Outer"}, {"it", Value::array({inner, tr})}});
  layer = layer.set("shapes", Value::array({outer}));
  open(project("[" + compact(layer) + "]"));
  // One index per level: outer group, inner group, path item.
  run("selectShapePath", R"({"layerId":1,"path":[0,0,0]})");
  Value nodes = run("editedPathOnCanvas")["nodes"];
  ASSERT_EQ(nodes.size(), 4u);
  struct Case {
    std::size_t node;
    double x, y;
  } cases[] = {{0, 306, 266}, {1, 506, 266}, {2, 506, 466}};
  for (const Case& c : cases) {
    // A vertex is doubled, then moved by (50, 0), (0, 10) and (256, 256). Node 2 at (100, 100)
    // gives x = 200 + 50 + 256 = 506 and y = 200 + 10 + 256 = 466.
    EXPECT_EQ(nodes[c.node]["x"].as_number(), c.x) << c.node;
    EXPECT_EQ(nodes[c.node]["y"].as_number(), c.y) << c.node;
  }
  // A press on the second node on the canvas finds it; a canvas drag of (20, -10) moves
  // it by half that in the path's own space.
  Value target = run("pathTargetAt", R"({"at":{"x":505,"y":267},"pixel":1})");
  // The press at (505, 267) is one unit off the node at (506, 266) in both directions, so the hit
  // needs some tolerance.
  EXPECT_EQ(target["kind"].as_string(), "node");
  EXPECT_EQ(target["index"].as_number(), 1);
  run("selectPathPoints", R"({"indices":[1]})");
  run("beginInteraction", R"({"kind":"drag"})");
  run("dragPath", R"({"kind":"vertices","index":1,"delta":{"x":20,"y":-10}})");
  run("endInteraction");
  const Value& v = root()["layers"][0]["shapes"][0]["it"][0]["it"][0]["ks"]["k"]["v"];
  // The drag is divided by the scale of 2: (20, -10) becomes (10, -5), added to the vertex at
  // (100, 0). Back on the canvas its x is 110 * 2 + 50 + 256 = 526.
  EXPECT_EQ(compact(v[1]), "[110,-5]");
  EXPECT_EQ(run("editedPathOnCanvas")["nodes"][1]["x"].as_number(), 526);

  // A marquee picks the nodes it encloses on the canvas, through the same transforms;
  // with Shift it adds to them. Nodes now at (306,266), (526,256), (506,466), (306,466).
  struct Marquee {
    double x0, y0, x1, y1;
    bool additive;
    const char* selected;
  } marquees[] = {
      {300, 250, 530, 270, false, "[0,1]"},
      {510, 460, 300, 470, false, "[2,3]"},  // corners in any order
      {520, 250, 530, 260, true, "[1,2,3]"},
      {0, 0, 10, 10, false, "[]"},
  };
  // The rows run in order and build on each other. The additive one encloses just node 1 and joins
  // it to the 2 and 3 left by the row before, in ascending order. The last encloses nothing and,
  // not being additive, clears the selection.
  for (const Marquee& m : marquees) {
    run("marqueeSelectPoints", Value::object({{"start", Value::object({{"x", m.x0}, {"y", m.y0}})},
                                              {"end", Value::object({{"x", m.x1}, {"y", m.y1}})},
                                              {"additive", m.additive}}));
    EXPECT_EQ(compact(run("selection")["selectedPoints"]), m.selected) << m.x0 << "," << m.y0;
  }
}

}  // namespace
}  // namespace qm::core::testing

namespace qm::core::testing {
namespace {

TEST_F(PathsTest, TheCropBoxIsTheWholeImageOnTheCanvasAndDragsInItsSpace) {
  // A 200 x 100 image anchored at its centre at (256, 256), at 50 %: 100 x 50 on the canvas.
  const std::string image =
      R"({"ddd":0,"ind":1,"ty":2,"nm":"Photo","refId":"image_1","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[256,256,0]},"a":{"a":0,"k":[100,50,0]},"s":{"a":0,"k":[50,50,100]}},"ao":0,"ip":0,"op":120,"st":0,"bm":0})";
  open(project(
      "[" + image + "]",
      R"([{"id":"image_1","w":200,"h":100,"u":"","p":"data:image/png;base64,AAAA","e":1}])"));
  run("setSelection", R"({"ids":[1]})");
  // The corners run clockwise from the top left: half of 100 x 50 around (256, 256) gives 206 to
  // 306 across and 231 to 281 down.
  EXPECT_EQ(compact(run("cropFrame")["corners"]),
            R"([{"x":206,"y":231},{"x":306,"y":231},{"x":306,"y":281},{"x":206,"y":281}])");
  struct Case {
    const char* handle;
    // The rectangle is in fractions of the image, the delta in canvas units. It is passed in with
    // the call, so the cases do not build on one another.
    const char* rect;
    double dx, dy;
    const char* want;
  } cases[] = {
      // 10 canvas units are 20 image pixels: a tenth of the width, a fifth of the height.
      {"move", R"({"x":0,"y":0,"w":0.5,"h":0.5})", 10, 10, R"({"x":0.1,"y":0.2,"w":0.5,"h":0.5})"},
      {"move", R"({"x":0,"y":0,"w":0.5,"h":0.5})", 500, 500,
       R"({"x":0.5,"y":0.5,"w":0.5,"h":0.5})"},
      {"se", R"({"x":0,"y":0,"w":1,"h":1})", -20, -5, R"({"x":0,"y":0,"w":0.8,"h":0.9})"},
      {"nw", R"({"x":0,"y":0,"w":1,"h":1})", 20, 10, R"({"x":0.2,"y":0.2,"w":0.8,"h":0.8})"},
  };
  // The second move is far too long and stops at 0.5, where a box of width 0.5 touches the edge.
  // For "se", -20 units are -40 pixels, a fifth of 200, leaving w = 0.8. For "nw" the origin moves
  // in by 0.2 and the size shrinks by as much, so the opposite corner stays at (1, 1).
  for (const Case& c : cases) {
    Value input = Value::object({{"rect", J(c.rect)},
                                 {"handle", c.handle},
                                 {"delta", Value::object({{"x", c.dx}, {"y", c.dy}})}});
    EXPECT_EQ(compact(run("cropDrag", input)), c.want) << c.handle << " " << c.dx;
  }
  run("setSelection", R"({"ids":[]})");
  // Having no layer selected is an ordinary state here: the query answers null and does not fail.
  EXPECT_TRUE(run("cropFrame").is_null());
}

}  // namespace
}  // namespace qm::core::testing
