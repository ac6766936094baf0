// The canvas commands: what a click picks, what a drag moves and records,
// what the drawing tools add, and node drags on the edited path.
#include <cmath>

#include "engine/core/tests/store_test_support.h"

namespace qm::core::testing {
namespace {

std::string withExtra(std::string layer, const std::string& extra) {
  layer.pop_back();
  return layer + "," + extra + "}";
}
std::string withParent(std::string layer, int parent) {
  return withExtra(std::move(layer), R"("parent":)" + std::to_string(parent));
}
std::string withLocked(std::string layer) {
  return withExtra(std::move(layer), R"("locked":true)");
}

class Canvas : public StoreTest {
 protected:
  // Two 100 x 100 rectangles: A (id 1, on top) at (100, 100), B (id 2) at (300, 300).
  void SetUp() override {
    open(project("[" + shapeLayer(1, "A", 100, 100) + "," + shapeLayer(2, "B", 300, 300) + "]"));
  }
  std::string position(int id) const { return compact((*in.findLayer(id))["ks"]["p"]["k"]); }
  Value at(double x, double y) const {
    return J(R"({"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}");
  }
  Value click(double x, double y, bool additive = false, bool keepMulti = false) {
    return run("canvasClick",
               Value::object({{"at", at(x, y)}, {"additive", additive}, {"keepMulti", keepMulti}}));
  }
  Value drag(double dx, double dy, bool axisLock = false, double zoom = 100) {
    return run("dragMove",
               Value::object({{"delta", at(dx, dy)}, {"axisLock", axisLock}, {"zoom", zoom}}));
  }
  std::string selected() const {
    std::string out = "[";
    for (LayerId id : in.state.selectedIds) out += (out.size() > 1 ? "," : "") + std::to_string(id);
    return out + "]";
  }
};

TEST_F(Canvas, ClicksPickTheTopmostLayerToggleWithModifiersAndClearOnEmptyCanvas) {
  struct Case {
    double x, y;
    bool additive, keepMulti;
    const char* selection;
  };
  const Case cases[] = {
      {100, 100, false, false, "[1]"},   // inside A
      {150, 100, false, false, "[1]"},   // on the edge of the box
      {300, 300, true, false, "[1,2]"},  // Shift adds B
      {100, 100, false, true, "[1,2]"},  // a right-click on a member keeps the multi-selection
      {300, 300, true, false, "[1]"},    // Shift again removes B
      {500, 20, true, false, "[1]"},     // additive click on empty canvas keeps the selection
      {500, 20, false, false, "[]"},     // a plain one clears it
  };
  for (const Case& c : cases) {
    click(c.x, c.y, c.additive, c.keepMulti);
    EXPECT_EQ(selected(), c.selection) << c.x << "," << c.y;
  }
  EXPECT_EQ(compact(run("layersAt", Value::object({{"at", at(100, 100)}}))["ids"]), "[1]");
}

TEST_F(Canvas, LockedLayersAndLayersInsideNullGroupsFollowThePickingRules) {
  open(project(
      R"([{"ddd":0,"ind":3,"ty":3,"nm":"Group","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[0,0,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"ip":0,"op":120,"st":0,"bm":0},)" +
      withParent(shapeLayer(1, "A", 100, 100), 3) + "," + withLocked(shapeLayer(2, "B", 300, 300)) +
      "]"));
  click(100, 100);
  EXPECT_EQ(selected(), "[3]");  // the group first
  Value entered = run("enterGroupAt", Value::object({{"at", at(100, 100)}}));
  EXPECT_EQ(entered["entered"].as_number(), 3);
  EXPECT_EQ(noticeKey(), "已进入组 {0}");
  click(100, 100);
  EXPECT_EQ(selected(), "[1]");
  run("leaveGroup");
  EXPECT_EQ(selected(), "[3]");
  click(300, 300);
  EXPECT_EQ(selected(), "[]");  // B is locked
  run("leaveGroup");
  Value twice = run("canvasDoubleClick", Value::object({{"at", at(100, 100)}}));
  EXPECT_EQ(twice["kind"].as_string(), "group");
  EXPECT_EQ(twice["layerId"].as_number(), 3);
  Value inside = run("canvasDoubleClick", Value::object({{"at", at(100, 100)}}));
  EXPECT_EQ(inside["kind"].as_string(), "none");  // a rectangle inside: nothing more to enter
  EXPECT_EQ(inside["layerId"].as_number(), 1);
}

TEST_F(Canvas, AMarqueeSelectsWhatItTouchesAndATinyOneIsAClick) {
  run("marqueeSelect", Value::object({{"start", at(0, 0)}, {"end", at(260, 260)}}));
  EXPECT_EQ(selected(), "[1,2]");
  run("marqueeSelect", Value::object({{"start", at(400, 400)}, {"end", at(401, 401)}}));
  EXPECT_EQ(selected(), "[]");
  click(300, 300);
  run("marqueeSelect", Value::object({{"start", at(0, 0)}, {"end", at(60, 60)}}), false);
  EXPECT_EQ(selected(), "[1]");
}

TEST_F(Canvas, ADragIsOneUndoStepFromItsStartAndUndoDuringItCancels) {
  click(100, 100);
  std::size_t before = undoSteps();
  run("beginInteraction", R"({"kind":"drag"})");
  for (int k = 1; k <= 5; ++k) drag(10.0 * k, 3.0 * k);
  run("endInteraction");
  // The snap threshold is 6 units: the box's left edge (50 + 50 = 100) snapped nowhere, so the
  // whole movement since the press lands exactly.
  EXPECT_EQ(position(1), "[150,115,0]");
  EXPECT_EQ(undoSteps(), before + 1);
  run("undo");
  EXPECT_EQ(position(1), "[100,100,0]");

  run("beginInteraction", R"({"kind":"drag"})");
  drag(40, 0);
  run("undo");  // during a drag: cancels it
  EXPECT_EQ(position(1), "[100,100,0]");
  EXPECT_EQ(in.state.interaction, Interaction::None);
  EXPECT_EQ(undoSteps(), before);
}

TEST_F(Canvas, MovesSnapToOtherLayersAndKeepTheFirstAxisWithShift) {
  click(100, 100);
  struct Case {
    double dx, dy, zoom;
    bool snap;
    const char* position;
    const char* guides;
  };
  // B's left edge is 250; A's right edge starts at 150.
  const Case cases[] = {
      {97, 0, 100, true, "[200,100,0]", R"({"x":250})"},  // 3 short of 250: snaps
      {93, 0, 100, true, "[193,100,0]", "{}"},            // 7 short: too far at 100 %
      {93, 0, 50, true, "[200,100,0]", R"({"x":250})"},   // at 50 % the threshold is 12
      {97, 0, 100, false, "[197,100,0]", "{}"},           // snapping off
  };
  for (const Case& c : cases) {
    run("setSnapEnabled", Value::object({{"enabled", c.snap}}));
    run("beginInteraction", R"({"kind":"drag"})");
    Value answer = drag(c.dx, c.dy, false, c.zoom);
    run("cancelInteraction");
    EXPECT_EQ(compact(answer["guides"]), c.guides) << c.dx << " at " << c.zoom;
    run("beginInteraction", R"({"kind":"drag"})");
    drag(c.dx, c.dy, false, c.zoom);
    EXPECT_EQ(position(1), c.position) << c.dx << " at " << c.zoom;
    run("cancelInteraction");
  }
  run("setSnapEnabled", R"({"enabled":false})");
  run("beginInteraction", R"({"kind":"drag"})");
  drag(10, 2, true);   // first movement mostly horizontal
  drag(12, 80, true);  // now mostly vertical: still on the row
  EXPECT_EQ(position(1), "[112,100,0]");
  run("endInteraction");
}

TEST_F(Canvas, MattedLayersShowUnclippedInTheDragPreview) {
  // 1 is the matte source of 2; 3 and 4 are an untouched matte pair.
  Value layers = J("[" + shapeLayer(1, "Source") + "," + shapeLayer(2, "Matted") + "," +
                   shapeLayer(3, "Source 2") + "," + shapeLayer(4, "Matted 2") + "]");
  layers = layers.set(0, layers[0].set("td", 1)).set(1, layers[1].set("tt", 1));
  layers = layers.set(2, layers[2].set("td", 1)).set(3, layers[3].set("tt", 1));
  open(project(json::write(layers)));
  Value scene = run("slotScene", R"({"ids":[2]})");
  EXPECT_FALSE(scene["layers"][1].contains("tt"));
  EXPECT_TRUE(scene["layers"][0]["hd"].as_bool(false));  // no longer a matte: not drawn
  EXPECT_EQ(scene["layers"][3]["tt"].as_number(), 1);
  EXPECT_FALSE(scene["layers"][2].contains("hd"));
  EXPECT_EQ(root()["layers"][1]["tt"].as_number(), 1);  // the document keeps its matte
  EXPECT_FALSE(root()["layers"][0].contains("hd"));
}

TEST_F(Canvas, DragPreviewsBindTheTransformToSlotsThatNeverCollide) {
  open(project("[" + shapeLayer(1, "A", 100, 100) + "]")
           .set("slots", J(R"({"__quillmote_layer_1_p":{"p":{"a":0,"k":[1,2]}}})")));
  Value scene = run("slotScene", R"({"ids":[1]})");
  const Value& ks = scene["layers"][0]["ks"];
  EXPECT_EQ(ks["p"]["sid"].as_string(), "__quillmote_layer_1_p_");  // the document's own id kept
  EXPECT_EQ(ks["r"]["sid"].as_string(), "__quillmote_layer_1_r");
  EXPECT_EQ(compact(scene["slots"]["__quillmote_layer_1_s"]), R"({"p":{"a":0,"k":[100,100]}})");
  EXPECT_TRUE(scene["slots"].contains("__quillmote_layer_1_p"));
  EXPECT_FALSE(root()["layers"][0]["ks"]["p"].contains("sid"));  // never stored
  click(100, 100);
  run("beginInteraction", R"({"kind":"drag"})");
  drag(12, 0);
  Value values = run("slotValues", R"({"ids":[1]})");
  EXPECT_EQ(
      compact(values),
      R"({"__quillmote_layer_1_p_":[112,100],"__quillmote_layer_1_s":[100,100],"__quillmote_layer_1_r":0})");
  run("endInteraction");
}

TEST_F(Canvas, PanelPreviewsBindOnlyThePropertiesTheyEdit) {
  std::string nullLayer =
      R"({"ddd":0,"ind":5,"ty":3,"nm":"N","ks":{"o":{"a":0,"k":100}},"ip":0,"op":120,"st":0})";
  std::string ownSlot = shapeLayer(4, "Own");
  ownSlot.replace(ownSlot.find(R"("o":{"a":0,"k":100})"), 19,
                  R"("o":{"a":0,"k":100,"sid":"mine"})");
  std::string split = shapeLayer(6, "Split");
  split.replace(split.find(R"("p":{"a":0,"k":[256,256,0]})"), 27,
                R"("p":{"s":true,"x":{"a":0,"k":9},"y":{"a":0,"k":9}})");
  open(project("[" + shapeLayer(1, "A", 100, 100) + "," +
               withExtra(shapeLayer(2, "Hidden"), R"("hd":true)") + "," +
               withLocked(shapeLayer(3, "Locked")) + "," + ownSlot + "," + nullLayer + "," + split +
               "]"));
  struct Case {
    const char* input;
    const char* values;
  };
  const Case cases[] = {
      // Opacity binds every visible, unlocked image or shape layer not slotted already.
      {R"({"ids":[1],"kind":"opacity"})",
       R"({"__quillmote_drag_1_o":100,"__quillmote_drag_6_o":100})"},
      // A locked layer's opacity stays editable in the panel: bound when it is the one edited.
      {R"({"ids":[3],"kind":"opacity"})",
       R"({"__quillmote_drag_1_o":100,"__quillmote_drag_3_o":100,"__quillmote_drag_6_o":100})"},
      // An edited layer that cannot be bound binds nothing, rather than showing it frozen.
      {R"({"ids":[1,5],"kind":"opacity"})", "{}"},
      {R"({"ids":[1,4],"kind":"opacity"})", "{}"},
      {R"({"ids":[1,6]})", "{}"},  // a split position
      {R"({"ids":[1],"kind":"fill"})",
       R"({"__quillmote_paint_1_shapes.0.it.1.c":[1,0,0,1],"__quillmote_paint_1_shapes.0.it.1.o":100})"},
      {R"({"ids":[1],"kind":"stroke"})", "{}"},  // it has no stroke
      {R"({"ids":[5],"kind":"fill"})", "{}"},    // not a shape layer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Value values = run("slotValues", c.input);
    EXPECT_EQ(compact(values), c.values);
    // The scene declares each of those slots and binds it where its value came from.
    Value scene = run("slotScene", c.input);
    for (const auto& member : values.members())
      EXPECT_EQ(compact(scene["slots"][member.name()]["p"]["k"]), compact(member.value));
    EXPECT_EQ(scene["layers"][3]["ks"]["o"]["sid"].as_string(), "mine");
  }
  Value scene = run("slotScene", R"({"ids":[1],"kind":"fill"})");
  EXPECT_EQ(scene["layers"][0]["shapes"][0]["it"][1]["c"]["sid"].as_string(),
            "__quillmote_paint_1_shapes.0.it.1.c");
  EXPECT_FALSE(scene["layers"][0]["ks"]["p"].contains("sid"));                   // only the paint
  EXPECT_FALSE(root()["layers"][0]["shapes"][0]["it"][1]["c"].contains("sid"));  // never stored
  // Each new value reaches the slot without a new scene.
  click(100, 100);
  run("setShapePaint", R"({"paint":"fill","field":"opacity","value":40})");
  EXPECT_EQ(compact(run("slotValues",
                        R"({"ids":[1],"kind":"fill"})")["__quillmote_paint_1_shapes.0.it.1.o"]),
            "40");
}

TEST_F(Canvas, DraftChangesAreTheLayersThatDifferFromTheRecordedBase) {
  std::string layers = "[";
  for (int id = 1; id <= 12; ++id)
    layers += (id > 1 ? "," : "") + shapeLayer(id, "L" + std::to_string(id), 10 * id, 10);
  open(project(layers + "]"));
  // Before any base, and for a base of another revision, there is nothing to compare with.
  EXPECT_TRUE(run("draftChange", R"({"base":0})").is_null());
  Value base = run("draftBase");
  EXPECT_EQ(compact(base), compact(run("scene")));
  const std::string since = R"({"base":)" + std::to_string(in.contentRevision()) + "}";
  EXPECT_EQ(compact(run("draftChange", since)), "[]");
  EXPECT_TRUE(run("draftChange", R"({"base":1})").is_null());

  const auto move = [&](int id, double x) {
    run("changeLayer", Value::object({{"id", static_cast<double>(id)},
                                      {"edits", J(R"([{"path":["ks","p","k"],"value":[)" +
                                                  std::to_string(x) + R"(,10,0]}])")}}));
  };
  const auto indexes = [&]() {
    Value changed = run("draftChange", since);
    std::string out;
    for (const Value& c : changed.items())
      out += std::to_string(static_cast<int>(c["index"].as_number())) + " ";
    return changed.is_null() ? std::string("null") : out;
  };
  move(3, 77);  // layer 3 sits at index 2
  Value changed = run("draftChange", since);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(compact(changed[0]["layer"]["ks"]["p"]["k"]), "[77,10,0]");
  EXPECT_EQ(indexes(), "2 ");
  move(3, 78);  // the same layer again: still one layer against the same base
  EXPECT_EQ(indexes(), "2 ");
  move(5, 1);
  EXPECT_EQ(indexes(), "2 4 ");
  // More layers than are worth sending one by one: a new base is needed.
  for (int id = 6; id <= 12; ++id) move(id, 1);
  EXPECT_EQ(indexes(), "null");
  run("undo");
  // A member beside the layers, or the layer count: a new base too.
  run("draftBase");
  const std::string fresh = R"({"base":)" + std::to_string(in.contentRevision()) + "}";
  run("deleteLayers", R"({"ids":[1]})");
  EXPECT_TRUE(run("draftChange", fresh).is_null());
}

TEST_F(Canvas, ShapeToolsDrawBoxesSelectTheLayerAndLeaveTinyDragsAlone) {
  run("chooseTool", R"({"tool":"ellipse"})");
  Value tiny =
      run("drawShape",
          Value::object({{"kind", "ellipse"}, {"start", at(10, 10)}, {"end", at(12, 11)}}));
  EXPECT_TRUE(tiny["layerId"].is_null());
  Value drawn = run("drawShape", Value::object({{"kind", "ellipse"},
                                                {"start", at(200, 200)},
                                                {"end", at(240, 220)},
                                                {"square", true},
                                                {"fromCentre", true}}));
  LayerId id = static_cast<LayerId>(drawn["layerId"].as_number());
  EXPECT_EQ(selected(), "[" + std::to_string(id) + "]");
  EXPECT_EQ(in.state.tool, "select");
  EXPECT_EQ(noticeKey(), "图层已创建");
  // Shift squares on the larger extent (40), Alt centres on the press: 80 x 80 around (200, 200).
  Value geometry = run("selectedGeometry");
  EXPECT_EQ(compact(geometry["combined"]["bounds"]),
            R"({"left":160,"top":160,"right":240,"bottom":240})");
}

TEST_F(Canvas, TextPlacedByAClickIsEditedInPlaceAsOneStep) {
  Value placed = run("placeText", Value::object({{"at", at(200, 220)}}));
  LayerId id = static_cast<LayerId>(placed["layerId"].as_number());
  EXPECT_EQ(selected(), "[" + std::to_string(id) + "]");
  EXPECT_EQ(noticeKey(), "文字已添加，可在属性中修改内容");
  Value idIn = Value::object({{"id", static_cast<double>(id)}});
  EXPECT_FALSE(run("textAtFrame", idIn)["text"].as_string().empty());  // the default text
  std::size_t before = undoSteps();
  run("setTextContent", Value::object({{"id", static_cast<double>(id)}, {"text", "Hello"}}));
  EXPECT_EQ(run("textAtFrame", idIn)["text"].as_string(), "Hello");
  EXPECT_EQ(undoSteps(), before + 1);
  run("setTextContent", Value::object({{"id", static_cast<double>(id)}, {"text", "Hello"}}));
  EXPECT_EQ(undoSteps(), before + 1);                        // unchanged text records nothing
  EXPECT_TRUE(run("textAtFrame", R"({"id":1})").is_null());  // a shape layer has no text
}

TEST_F(Canvas, TheNodeToolConvertsRectanglesAndRefusesStars) {
  click(100, 100);
  std::size_t before = undoSteps();
  Value started = run("startNodeEditing");
  EXPECT_TRUE(started["editing"].as_bool());
  EXPECT_EQ(noticeKey(), "已转换为路径，可拖动节点；撤销可恢复原图形");
  EXPECT_TRUE(in.state.pathMode);
  EXPECT_EQ(run("editedPathOnCanvas")["nodes"].size(), 4u);
  EXPECT_EQ(undoSteps(), before + 1);
  run("drawShape", Value::object({{"kind", "star"}, {"start", at(300, 20)}, {"end", at(360, 80)}}));
  Value refused = run("startNodeEditing");
  EXPECT_EQ(refused["refused"]["key"].as_string(), "多边形 / 星形请在几何面板调整点数与半径");
  EXPECT_FALSE(in.state.pathMode);
}

TEST_F(Canvas, ThePenClosesOnlyWithThreeNodesAndNodesDragAsOneStep) {
  run("penClick", Value::object({{"at", at(100, 100)}, {"closeRadius", 10}}));
  run("penClick", Value::object({{"at", at(200, 100)}, {"closeRadius", 10}}));
  // Near the first node with two nodes: a third node, no closing.
  Value third = run("penClick", Value::object({{"at", at(105, 104)}, {"closeRadius", 10}}));
  EXPECT_FALSE(third["closed"].as_bool());
  EXPECT_EQ(third["nodes"].as_number(), 3);
  run("penRemoveLast");
  run("penClick", Value::object({{"at", at(150, 200)}, {"closeRadius", 10}}));
  Value closed = run("penClick", Value::object({{"at", at(104, 104)}, {"closeRadius", 10}}));
  ASSERT_TRUE(closed["closed"].as_bool());
  EXPECT_EQ(noticeKey(), "已创建闭合路径");
  EXPECT_TRUE(in.state.pathMode);

  Value onCanvas = run("editedPathOnCanvas");
  ASSERT_EQ(onCanvas["nodes"].size(), 3u);
  EXPECT_EQ(onCanvas["nodes"][1]["x"].as_number(), 200);
  Value target = run("pathTargetAt", Value::object({{"at", at(203, 98)}, {"pixel", 1}}));
  EXPECT_EQ(compact(target), R"({"kind":"node","index":1})");
  Value segment = run("pathTargetAt", Value::object({{"at", at(150, 102)}, {"pixel", 1}}));
  EXPECT_EQ(segment["kind"].as_string(), "segment");

  std::size_t before = undoSteps();
  run("selectPathPoints", R"({"indices":[1]})");
  run("beginInteraction", R"({"kind":"drag"})");
  run("dragPath", Value::object({{"kind", "vertices"}, {"index", 1}, {"delta", at(5, 5)}}));
  run("dragPath", Value::object({{"kind", "vertices"}, {"index", 1}, {"delta", at(20, 10)}}));
  run("endInteraction");
  EXPECT_EQ(run("editedPathOnCanvas")["nodes"][1]["x"].as_number(), 220);
  EXPECT_EQ(run("editedPathOnCanvas")["nodes"][1]["y"].as_number(), 110);
  EXPECT_EQ(undoSteps(), before + 1);
}

TEST_F(Canvas, ResizeAndRotateDragsApplyTheWholeMovementSinceThePress) {
  click(300, 300);
  if (in.scaleLinked(2)) run("toggleScaleLink");  // free proportions unless Shift
  std::size_t before = undoSteps();
  run("beginInteraction", R"({"kind":"drag"})");
  // The se corner of B's box (350, 350) dragged by (50, 0), then by (100, 50): only the last
  // counts. Without Shift the ratios are 2 and 1.5 about the nw corner (250, 250).
  run("dragResize", Value::object({{"handle", "se"}, {"delta", at(50, 0)}}));
  run("dragResize", Value::object({{"handle", "se"}, {"delta", at(100, 50)}}));
  run("endInteraction");
  EXPECT_EQ(compact((*in.findLayer(2))["ks"]["s"]["k"]), "[200,150,100]");
  EXPECT_EQ(position(2), "[350,325,0]");
  EXPECT_EQ(undoSteps(), before + 1);
  run("undo");

  // Alt about the centre with Shift: the e edge moved by 25 doubles the width (ratio 1.5 on
  // both axes: 50 more about the centre).
  run("beginInteraction", R"({"kind":"drag"})");
  run("dragResize",
      Value::object(
          {{"handle", "e"}, {"delta", at(25, 0)}, {"uniform", true}, {"fromCentre", true}}));
  run("endInteraction");
  EXPECT_EQ(compact((*in.findLayer(2))["ks"]["s"]["k"]), "[150,150,100]");
  EXPECT_EQ(position(2), "[300,300,0]");
  run("undo");

  struct Case {
    double x, y;
    bool snap;
    double rotation;
  };
  // From straight right of the centre: 22 degrees snaps to 15, 23 to 30.
  const double rad = 3.14159265358979323846 / 180;
  const Case cases[] = {{100 * std::cos(22 * rad), 100 * std::sin(22 * rad), true, 15},
                        {100 * std::cos(23 * rad), 100 * std::sin(23 * rad), true, 30},
                        {0, 100, false, 90}};
  for (const Case& c : cases) {
    run("beginInteraction", R"({"kind":"drag"})");
    run("dragRotate", Value::object({{"centre", at(300, 300)},
                                     {"start", at(400, 300)},
                                     {"current", at(300 + c.x, 300 + c.y)},
                                     {"snap", c.snap}}));
    run("dragRotate", Value::object({{"centre", at(300, 300)},
                                     {"start", at(400, 300)},
                                     {"current", at(300 + c.x, 300 + c.y)},
                                     {"snap", c.snap}}));
    EXPECT_NEAR((*in.findLayer(2))["ks"]["r"]["k"].as_number(), c.rotation, 1e-6) << c.rotation;
    run("cancelInteraction");
  }
}

}  // namespace
}  // namespace qm::core::testing
