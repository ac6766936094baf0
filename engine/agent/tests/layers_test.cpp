// The layer tools beyond their case table: anchor moves that keep the artwork
// still (checked through the layer transform), undo round trips of a sequence
// of calls, default names, and text resizing without a usable old size.
#include <cmath>
#include <string>

#include "engine/agent/layer_update.h"
#include "engine/agent/tests/agent_test_support.h"
#include "engine/model/matrix.h"
#include "engine/model/messages.h"
#include "engine/model/transform.h"

namespace qm::agent {
namespace {

using testing::J;
using testing::project;
using testing::shapeLayer;
using testing::ToolTest;

// A 100 x 60 rectangle centred on its group origin, rotated 90 degrees at
// 200 % x 150 %, its anchor off-centre; the rotation is keyed when `keyed`.
std::string turnedLayer(bool keyed) {
  // The handles lie on the diagonal, so the turn is linear: 90 degrees at frame 0, 135 at frame
  // 20, 180 at frame 40.
  std::string rotation = keyed ? R"({"a":1,"k":[{"t":0,"s":[90],"o":{"x":[0],"y":[0]},)"
                                 R"("i":{"x":[1],"y":[1]}},{"t":40,"s":[180]}]})"
                               : R"({"a":0,"k":90})";
  // The group transform is the identity, so shape coordinates are layer coordinates. The
  // rectangle's centre is (20,-10) from the anchor, (40,-15) once scaled, (15,40) once turned by
  // 90 degrees, and so lands at (135,130). With this uneven scale, turning before scaling would
  // give another place.
  return R"({"ddd":0,"ind":1,"ty":4,"nm":"Turned","sr":1,"ks":{"o":{"a":0,"k":100},"r":)" +
         rotation +
         R"(,"p":{"a":0,"k":[120,90,0]},"a":{"a":0,"k":[-20,10,0]},"s":{"a":0,"k":[200,150,100]}},)"
         R"("ao":0,"shapes":[{"ty":"gr","nm":"Shape","it":[{"ty":"rc","d":1,"s":{"a":0,"k":[100,60]},)"
         R"("p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0}},{"ty":"fl","c":{"a":0,"k":[1,0,0,1]},)"
         R"("o":{"a":0,"k":100},"r":1},{"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},)"
         R"("s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}],"ip":0,"op":120,)"
         R"("st":0,"bm":0})";
}

// Where the rectangle's corners and centre land on the canvas at the frame.
std::vector<model::Point> artworkOnCanvas(const Value& layer, double frame) {
  auto t = model::layerTransformAt(layer, frame);
  EXPECT_TRUE(t.has_value());
  std::vector<model::Point> out;
  // Three points off one line already fix a 2D affine map, so these five also catch a changed
  // rotation or scale, which a single point could miss.
  for (model::Point q : {model::Point{-50, -30}, {50, -30}, {50, 30}, {-50, 30}, {0, 0}})
    out.push_back(model::applyTransform(*t, q));
  return out;
}

class LayerTools : public ToolTest {
 protected:
  // The translator outlives the test that sets it, so it is cleared here to keep translated names
  // out of later tests.
  void TearDown() override { model::setTranslator({}); }
  // Takes the position in the layers array, not the layer id.
  const Value& layer(std::size_t index) { return root()["layers"][index]; }
};

TEST_F(LayerTools, AnchorPresetsKeepEveryPointOfTheArtworkStill) {
  for (const char* preset : {"nw", "n", "ne", "w", "c", "e", "sw", "s", "se"}) {
    SCOPED_TRACE(preset);
    // Opened afresh for each preset, so that all start from the same off-centre anchor and the
    // undo count below stays at one.
    open(project("[" + turnedLayer(false) + "]"));
    std::vector<model::Point> before = artworkOnCanvas(layer(0), 0);
    Value r =
        data("set_layer_anchor", scoped(R"("layerId":1,"preset":")" + std::string(preset) + "\""));
    std::vector<model::Point> after = artworkOnCanvas(layer(0), 0);
    for (std::size_t k = 0; k < before.size(); ++k) {
      EXPECT_NEAR(after[k].x, before[k].x, 1e-9);
      EXPECT_NEAR(after[k].y, before[k].y, 1e-9);
    }
    // The answer carries what was written.
    EXPECT_EQ(json::write(r["anchor"]), json::write(layer(0)["ks"]["a"]["k"]));
    EXPECT_EQ(json::write(r["position"]), json::write(layer(0)["ks"]["p"]["k"]));
    EXPECT_EQ(undoSteps(), 1u);
  }
}

TEST_F(LayerTools, AnchorAtAFrameKeepsTheArtworkStillThereUnderAKeyedRotation) {
  open(project("[" + turnedLayer(true) + "]"));
  // Without a frame the keyed rotation has no single answer.
  EXPECT_EQ(failure("set_layer_anchor", scoped(R"("layerId":1,"preset":"se")")),
            "FRAME_REQUIRED: Supply an absolute frame when anchor, scale, or rotation is "
            "animated.");
  // At frame 20 the keyed turn has reached 135 degrees, so a tool that used the rotation of frame
  // 0 would shift the artwork here.
  std::vector<model::Point> before = artworkOnCanvas(layer(0), 20);
  data("set_layer_anchor", scoped(R"("layerId":1,"preset":"se","frame":20)"));
  std::vector<model::Point> after = artworkOnCanvas(layer(0), 20);
  for (std::size_t k = 0; k < before.size(); ++k) {
    EXPECT_NEAR(after[k].x, before[k].x, 1e-9);
    EXPECT_NEAR(after[k].y, before[k].y, 1e-9);
  }
  // Anchor and position were fixed values before. The edit turns both into keyed ones, with the
  // first key at the requested frame.
  EXPECT_EQ(layer(0)["ks"]["a"]["k"][0]["t"].as_number(), 20);
  EXPECT_EQ(layer(0)["ks"]["p"]["k"][0]["t"].as_number(), 20);
  EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(LayerTools, EachCallIsOneUndoStepAndAnswersWithTheCommittedState) {
  open(project("[" + shapeLayer(1, "Box") + "," + shapeLayer(2, "Other", 100, 100) + "]"));
  std::vector<Value> roots{root()};
  // roots starts with the opened document, so before the push its size equals the number of edits
  // made, this one included: one snapshot, one step after the first call. The push then keeps
  // roots[k] as the state after call k.
  auto step = [&](std::string_view tool, const std::string& input) {
    Value d = data(tool, input);
    EXPECT_EQ(undoSteps(), roots.size()) << tool;
    roots.push_back(root());
    return d;
  };

  Value star = step("add_shape_layer", scoped(R"("shape":"star","strokeWidth":3,"name":"S")"));
  EXPECT_EQ(star["layerId"].as_number(), 3);
  Value detail = data("get_layer_detail", scoped(R"("layerId":3)"));
  EXPECT_EQ(detail["name"].as_string(), "S");

  // Four properties change in this call and must still make one undo step; the width is reported
  // as size, and the colour is not listed as animated.
  Value updated = step("update_layer", scoped(R"("layerId":1,"position":[1,2],"opacity":40,)"
                                              R"("frame":10,"width":50,"color":"#000000")"));
  EXPECT_EQ(json::write(updated["animated"]), R"(["position","opacity","size"])");
  detail = data("get_layer_detail", scoped(R"("layerId":1,"frame":10)"));
  EXPECT_EQ(json::write(detail["properties"]["position"]["value"]), "[1,2,0]");
  EXPECT_EQ(detail["color"].as_string(), "#000000");

  Value timed = step("set_layer_timing", scoped(R"("layerIds":[1,2],"mode":"trim","inFrame":5)"));
  EXPECT_EQ(timed["layers"][0]["inFrame"].as_number(), 5);
  EXPECT_EQ(timed["layers"][1]["inFrame"].as_number(), 5);

  step("set_layer_anchor", scoped(R"("layerId":2,"anchor":[5,5])"));
  step("set_layer_switches", scoped(R"("layerId":2,"visible":false,"locked":true)"));
  step("add_text_layer", scoped(R"("text":"T")"));
  step("add_null_layer", scoped(R"("name":"N")"));

  // Undo walks back exactly one call at a time.
  for (std::size_t k = roots.size() - 1; k > 0; --k) {
    data("edit_history", scoped(R"("action":"undo")"));
    EXPECT_TRUE(root() == roots[k - 1]) << "after undoing call " << k;
  }
  EXPECT_TRUE(in.history().past.empty());
}

TEST_F(LayerTools, NewLayersTakeTheEditorsDefaultNames) {
  // Installed before the layers are made, because their names are written into the document. It
  // answers keys other than the star's with an empty string, so the remaining cases rest on what
  // model::tr makes of that.
  model::setTranslator([](std::string_view key) {
    return key == "星形 {0}" ? std::string("Star {0}") : std::string();
  });
  open(project("[]"));
  struct Case {
    const char* tool;
    const char* input;
    const char* nameKey;
  } cases[] = {{"add_null_layer", "", "空对象 {0}"},
               {"add_shape_layer", R"("shape":"rect")", "矩形 {0}"},
               {"add_shape_layer", R"("shape":"ellipse")", "椭圆 {0}"},
               {"add_shape_layer", R"("shape":"star")", "星形 {0}"},
               {"add_shape_layer", R"("shape":"polygon")", "多边形 {0}"},
               {"add_text_layer", R"("text":"x")", "文字 {0}"}};
  // In an empty document ids start at 1, and the number in a name is the layer id rather than a
  // count per kind: the first star is "Star 4".
  int id = 0;
  for (const Case& c : cases) {
    ++id;
    Value d = data(c.tool, scoped(c.input));
    EXPECT_EQ(d["layerId"].as_number(), id);
    EXPECT_EQ(d["name"].as_string(), model::tr(c.nameKey, {std::to_string(id)})) << c.nameKey;
  }
  // New layers go to the front of the array: of the six, id 4 sits at index 2 and id 5 at index 1.
  EXPECT_EQ(root()["layers"][2]["nm"].as_string(), "Star 4");
  EXPECT_EQ(root()["layers"][2]["shapes"][0]["it"][0]["nm"].as_string(), model::tr("星形"));
  EXPECT_EQ(root()["layers"][1]["shapes"][0]["it"][0]["nm"].as_string(), model::tr("多边形"));
}

TEST_F(LayerTools, ResizingTextWithoutAUsableSizeStartsTheLineHeightAfresh) {
  // Each case gives the old text document, the new size and the expected line height. A usable old
  // size scales the line height, 48 x 20 / 40 = 24; otherwise the old line height is ignored and
  // 1.2 x the new size is taken, 1.2 x 30 = 36.
  struct Case {
    const char* document;
    double size, lineHeight;
  } cases[] = {
      {R"({"t":"a","s":40,"lh":48})", 20, 24},  // scaled with the size
      {R"({"t":"a","s":40})", 20, 24},          // missing: 1.2 x the old size, scaled
      {R"({"t":"a","s":0,"lh":0})", 30, 36},    // nothing to scale from
      {R"({"t":"a","s":0,"lh":50})", 30, 36},  {R"({"t":"a","s":-4,"lh":5})", 10, 12},
      {R"({"t":"a","lh":5})", 10, 12},         {R"({"t":"a","s":"big","lh":5})", 10, 12},
  };
  for (const Case& c : cases) {
    Value resized = resizeTextDocument(J(c.document), c.size);
    EXPECT_EQ(resized["s"].as_number(), c.size) << c.document;
    EXPECT_TRUE(resized["lh"].is_number()) << c.document;
    EXPECT_NEAR(resized["lh"].as_number(), c.lineHeight, 1e-9) << c.document;
  }
}

TEST_F(LayerTools, FontSizeOnAZeroSizedTextKeyWritesOnlyFiniteNumbers) {
  // Both text keys have size 0; the first has a zero line height, the second none. Scaling by 64 /
  // 0 would give infinity or NaN, so the line height has to start afresh at 1.2 x 64 = 76.8.
  std::string text =
      R"({"ddd":0,"ind":1,"ty":5,"nm":"Zero","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
      R"("p":{"a":0,"k":[10,10,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,)"
      R"("t":{"d":{"a":1,"k":[{"t":0,"s":{"t":"Z","f":"Arial","s":0,"lh":0}},)"
      R"({"t":30,"s":{"t":"Z","f":"Arial","s":0}}]},"p":{},"m":{"g":1,"a":{"a":0,"k":[0,0]}},"a":[]},)"
      R"("ip":0,"op":120,"st":0,"bm":0})";
  for (int frame : {0, 30}) {
    open(project("[" + text + "]"));
    data("update_layer", scoped(R"("layerId":1,"fontSize":64,"frame":)" + std::to_string(frame)));
    const Value& doc = root()["layers"][0]["t"]["d"]["k"][frame == 0 ? 0 : 1]["s"];
    EXPECT_EQ(doc["s"].as_number(), 64);
    ASSERT_TRUE(doc["lh"].is_number()) << json::write(doc);
    EXPECT_TRUE(std::isfinite(doc["lh"].as_number()));
    EXPECT_NEAR(doc["lh"].as_number(), 76.8, 1e-9);
  }
}

}  // namespace
}  // namespace qm::agent
