/*
 * Builds new layers from plain arguments and compares the resulting JSON, partly as whole compact
 * text, so member order counts as well as values. Shape layers come either from a canvas size,
 * with default geometry, or from a drag box that sets centre and size. Image, null, text and drawn
 * path layers have their own constructors. The pencil test covers the step before a path layer,
 * where raw pointer samples are thinned into a path value.
 */
#include "engine/model/create.h"

#include "engine/model/shape_items.h"
#include "engine/model/tests/model_test_support.h"

namespace qm::model {
namespace {

using testing::compact;
using testing::J;

// Layer names come from the active catalogue, so tests that compare English names run under this
// fixture; the pencil test compares none and does without it.
class Create : public testing::EnglishCatalogue {};

TEST_F(Create, ShapeLayersCarryTheDefaults) {
  // With no position given the layer lands at the canvas centre, 512 / 2 = 256 and 400 / 2 = 200,
  // and the last argument becomes its out point.
  Value ellipse = createShapeLayer(ShapeKind::Ellipse, 3, 512, 400, 90);
  EXPECT_EQ(
      compact(ellipse),
      R"({"ddd":0,"ind":3,"ty":4,"nm":"Ellipse 3","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
      R"("p":{"a":0,"k":[256,200,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"ip":0,"op":90,"st":0,"bm":0,)"
      R"("shapes":[{"ty":"gr","nm":"Shape","it":[{"ty":"el","d":1,"s":{"a":0,"k":[180,180]},"p":{"a":0,"k":[0,0]},"nm":"Path"},)"
      R"({"ty":"fl","c":{"a":0,"k":[0.5254901960784314,0.6274509803921569,1,1]},"o":{"a":0,"k":100},"r":1,"nm":"Fill"},)"
      R"({"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100},"sk":{"a":0,"k":0},"sa":{"a":0,"k":0}}]}]})");
  Value rect = createShapeLayer(ShapeKind::Rect, 1, 100, 100, 10, {1, 0, 0, 1});
  // The group lists geometry first, then paint, then transform; the checks here and below index by
  // that order.
  const Value& geometry = rect["shapes"][0]["it"][0];
  EXPECT_EQ(compact(geometry["s"]["k"]), "[200,200]");
  EXPECT_EQ(geometry["r"]["k"].as_number(), 40);
  EXPECT_EQ(compact(rect["shapes"][0]["it"][1]["c"]["k"]), "[1,0,0,1]");
  EXPECT_TRUE(editableShapeLayer(rect));
}

TEST_F(Create, DragBoxesAndStars) {
  // Moves of 2 and 3 units count as a click, which gives a default box centred on the press point.
  DragBox click = dragBoxFromPoints(50, 60, 52, 57);
  EXPECT_EQ(click.w, 120);
  EXPECT_EQ(click.cx, 50);
  // One long side is enough to make this a drag: the height is 100, and the width of 1 is raised
  // to 2.
  DragBox drag = dragBoxFromPoints(10, 10, 11, 110);
  EXPECT_EQ(drag.w, 2);  // at least 2 a side
  EXPECT_EQ(drag.h, 100);
  Value star = createShapeFromBox(ShapeKind::Star, 4, {100, 100, 40, 60}, 512, 512, 60);
  EXPECT_EQ(star["nm"].as_string(), "Star 4");
  const Value& sr = star["shapes"][0]["it"][0];
  EXPECT_EQ(sr["ty"].as_string(), "sr");
  EXPECT_EQ(sr["sy"].as_number(), 1);
  // The outer radius is half the shorter side, 40 / 2 = 20, and the inner one is 0.42 of that,
  // 8.4.
  EXPECT_EQ(sr["or"]["k"].as_number(), 20);
  EXPECT_DOUBLE_EQ(sr["ir"]["k"].as_number(), 8.4);
  Value polygon = createShapeFromBox(ShapeKind::Polygon, 5, {0, 0, 2, 2}, 512, 512, 60);
  EXPECT_FALSE(polygon["shapes"][0]["it"][0].contains("ir"));
  // Half of the 2 x 2 box would be 1, so the radius is held at a minimum of 2.
  EXPECT_EQ(polygon["shapes"][0]["it"][0]["or"]["k"].as_number(), 2);
  Value rect = createShapeFromBox(ShapeKind::Rect, 6, {5, 6, 30, 40}, 512, 512, 60);
  // A dragged rectangle starts with square corners, unlike the default one above with its radius
  // of 40.
  EXPECT_EQ(rect["shapes"][0]["it"][0]["r"]["k"].as_number(), 0);
  EXPECT_EQ(compact(rect["ks"]["p"]["k"]), "[5,6,0]");
}

TEST_F(Create, ImageNullAndTextLayers) {
  Value image = createImageLayer(2, 30, "image_1", "photo", 300, 200, 256, 256, 85.3);
  EXPECT_EQ(image["refId"].as_string(), "image_1");
  // The anchor is the middle of the 300 x 200 image, so the position argument places its centre.
  EXPECT_EQ(compact(image["ks"]["a"]["k"]), "[150,100,0]");
  EXPECT_EQ(compact(image["ks"]["s"]["k"]), "[85.3,85.3,100]");
  // The image is fitted into 80% of the canvas and rounded to one decimal: 512 * 0.8 / 1000 =
  // 40.96% gives 41. Small images are not enlarged, and a zero side gives 100 instead of a
  // division by zero.
  EXPECT_EQ(imageFitScale(512, 512, 1000, 500), 41);
  EXPECT_EQ(imageFitScale(512, 512, 100, 100), 100);
  EXPECT_EQ(imageFitScale(512, 512, 0, 100), 100);
  EXPECT_EQ(imageFitScale(500, 500, 1200, 1200), 33.3);
  Value assets = Value::array({makeImageAsset("image_1", 2, 3, "data:x", "a.png")});
  EXPECT_NE(findReusableImageAsset(assets, "data:x", 2, 3), nullptr);
  // Equal data is not enough for reuse; the width and height must match too.
  EXPECT_EQ(findReusableImageAsset(assets, "data:x", 2, 4), nullptr);

  Value null = createNullLayer(7, 60, {10, 20});
  EXPECT_EQ(null["nm"].as_string(), "Null 7");
  EXPECT_EQ(compact(null["ks"]["p"]["k"]), "[10,20,0]");
  EXPECT_FALSE(null.contains("shapes"));

  Value text = createTextLayer(8, 60, 5, 6);
  EXPECT_EQ(text["nm"].as_string(), "Text 8");
  EXPECT_EQ(
      compact(text["t"]),
      R"({"d":{"k":[{"s":{"t":"Text","f":"Microsoft YaHei","s":56,"j":0,"tr":0,"lh":67,"ls":0,"fc":[0.17,0.15,0.2]},"t":0}]},)"
      R"("p":{},"m":{"g":1,"a":{"a":0,"k":[0,0]}},"a":[]})");
}

TEST_F(Create, PathLayersFillClosedAndStrokeOpenPaths) {
  Value closed = J(
      R"({"v":[[0,0],[100,0],[100,100]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]],"c":true})");
  Value layer = createPathLayer(1, 200, 100, 60, closed);
  EXPECT_EQ(layer["nm"].as_string(), "Path 1");
  const Value& items = layer["shapes"][0]["it"];
  // Points arrive in canvas coordinates and are shifted by half the 200 x 100 canvas, so [0,0]
  // becomes [-100,-50].
  EXPECT_EQ(compact(items[0]["ks"]["k"]["v"]), "[[-100,-50],[0,-50],[0,50]]");
  EXPECT_EQ(items[1]["ty"].as_string(), "fl");
  // set returns a changed copy, so closed itself stays closed; the open path gets a stroke in the
  // slot where the fill was.
  Value open = createPathLayer(2, 200, 100, 60, closed.set("c", false));
  EXPECT_EQ(
      compact(open["shapes"][0]["it"][1]),
      R"({"ty":"st","c":{"a":0,"k":[0.63,0.77,0.98,1]},"o":{"a":0,"k":100},"w":{"a":0,"k":4},"lc":2,"lj":2,"nm":"Stroke"})");
}

TEST(Pencil, KeepsSpacedSamplesAndTheEnds) {
  // The sample at 1 is too near the start and the one at 3 is only 0.5 from 2.5, so both go; 3.5
  // is just as close to its neighbours but stays as the end.
  auto path = pencilPath({{0, 0}, {1, 0}, {2.5, 0}, {3, 0}, {3.5, 0}});
  ASSERT_TRUE(path);
  EXPECT_EQ(compact((*path)["v"]), "[[0,0],[2.5,0],[3.5,0]]");
  // The default of true makes a missing c fail here, so the path must say outright that it is
  // open.
  EXPECT_FALSE((*path)["c"].as_bool(true));
  EXPECT_FALSE(pencilPath({{0, 0}}));
  std::vector<std::pair<double, double>> many;
  // Samples 3 apart all pass the spacing rule, so only the cap of 2000 vertices can shorten this
  // list.
  for (int i = 0; i < 5000; ++i) many.push_back({i * 3.0, 0});
  EXPECT_EQ((*pencilPath(many))["v"].size(), 2000u);
}

}  // namespace
}  // namespace qm::model
