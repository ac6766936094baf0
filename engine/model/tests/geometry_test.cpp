/*
 * Tests the canvas geometry of the editor: transforms, layer boxes and outlines, hit testing,
 * alignment, snapping, handles, anchors, masks and crops. Most tests build a small composition
 * from the JSON helpers below, derive a LayerGeometry and check positions worked out by hand;
 * others fill the geometry in directly. Functions that cannot give an exact answer, for example
 * because a layer is skewed, locked or 3D, return nothing or a refusal text, and these cases are
 * checked next to the working ones.
 */
#include "engine/model/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/model/anchor.h"
#include "engine/model/geometry_masks.h"
#include "engine/model/geometry_selection.h"
#include "engine/model/hit_test.h"
#include "engine/model/path_edit.h"
#include "engine/model/snapping.h"
#include "engine/model/transform.h"
#include "engine/model/transform_handles.h"

using namespace qm::model;
using qm::json::parse;

namespace {

// Uses EXPECT because ASSERT needs a function that returns void. A parse error is therefore
// recorded with its text, and the test goes on with whatever value came back.
Value js(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "") << "\n" << text;
  return r.value;
}

// Builds a static transform block. Scale is in percent, and the parameters run position, scale,
// rotation, anchor, which is not the order in which they are written out.
std::string ks(double px, double py, double sx = 100, double sy = 100, double r = 0, double ax = 0,
               double ay = 0) {
  char buf[400];
  std::snprintf(
      buf, sizeof buf,
      R"({"o":{"a":0,"k":100},"p":{"a":0,"k":[%g,%g,0]},"a":{"a":0,"k":[%g,%g,0]},"s":{"a":0,"k":[%g,%g,100]},"r":{"a":0,"k":%g}})",
      px, py, ax, ay, sx, sy, r);
  return buf;
}

// A simple rectangle shape layer (box centred on 0,0 in layer space).
std::string rectLayer(int ind, double px, double py, double w, double h,
                      const std::string& extra = "", double sx = 100, double sy = 100, double r = 0,
                      const char* item = "rc") {
  // The extra text goes in right after "op", so it must bring its own leading comma. Text too long
  // for the buffer would be cut off and show up as a parse error in js. The stroke width of 4 is
  // what gives the stroke radius of 2 in the tests, and item can turn the rectangle into an
  // ellipse.
  char buf[1200];
  std::snprintf(buf, sizeof buf,
                R"({"ind":%d,"ty":4,"ip":0,"op":100%s,"ks":%s,"shapes":[{"ty":"gr","it":[
      {"ty":"%s","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[%g,%g]},"r":{"a":0,"k":0}},
      {"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100}},
      {"ty":"st","c":{"a":0,"k":[0,0,0,1]},"o":{"a":0,"k":100},"w":{"a":0,"k":4}},
      {"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}]})",
                ind, extra.c_str(), ks(px, py, sx, sy, r).c_str(), item, w, h);
  return buf;
}

// The canvas is 200x100 with frames 0 to 99; the alignment and snapping numbers below depend on
// that size. Several layers must be joined with commas by the caller.
Value view(const std::string& layers, const std::string& assets = "[]") {
  return js(R"({"w":200,"h":100,"ip":0,"op":100,"fr":30,"assets":)" + assets + R"(,"layers":[)" +
            layers + "]}");
}

}  // namespace

TEST(Transform, LayerTransformRules) {
  // Scale is read as a factor, so the 200 percent given here becomes 2.
  Value l = js(rectLayer(1, 10, 20, 4, 4, "", 50, 200, 30));
  auto t = layerTransformAt(l, 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->position.x, 10);
  EXPECT_EQ(t->scale.y, 2);
  EXPECT_EQ(t->rotation, 30);
  // The refusals that follow are cases a plain position, scale and rotation cannot describe: 3D,
  // time stretch, auto-orientation, a zero scale, an expression and separate position axes.
  EXPECT_FALSE(layerTransformAt(l.set("ddd", 1), 0));
  EXPECT_FALSE(layerTransformAt(l.set("sr", 2), 0));
  EXPECT_FALSE(layerTransformAt(l.set("ao", 1), 0));
  EXPECT_FALSE(layerTransformAt(l.set_in({"ks", "s", "k"}, js("[0,100,100]")), 0));
  EXPECT_FALSE(layerTransformAt(l.set_in({"ks", "r", "x"}, "time*2"), 0));
  EXPECT_FALSE(layerTransformAt(
      l.set_in({"ks", "p"}, js(R"({"s":true,"x":{"a":0,"k":1},"y":{"a":0,"k":2}})")), 0));
  // Spatial position keys are fine for position.
  Value spatial = l.set_in(
      {"ks", "p"},
      js(R"({"a":1,"k":[{"t":0,"s":[0,0,0],"to":[1,1,0],"ti":[0,0,0]},{"t":10,"s":[10,10,0]}]})"));
  EXPECT_TRUE(layerTransformAt(spatial, 5));
}

TEST(Transform, MatricesAgreeWithApplyTransform) {
  LayerTransform t;
  t.position = {30, 40};
  t.anchor = {5, -2};
  // The negative factor mirrors the layer, so a sign error in either route would show.
  t.scale = {1.5, -0.5};
  t.rotation = 33;
  Matrix m = transformToMatrix(t);
  // Three routes must agree: applying the transform directly, applying its matrix, and going back
  // with canvasToLayer.
  for (Point p : {Point{0, 0}, Point{10, 3}, Point{-7, 12}}) {
    Point a = applyTransform(t, p), b = applyMatrix(m, p);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    Point back = canvasToLayer(t, a);
    EXPECT_NEAR(back.x, p.x, 1e-9);
    EXPECT_NEAR(back.y, p.y, 1e-9);
  }
  // The parts need not come back as they went in: the larger factor, 3, is put first, with a
  // rotation to make up for it. The product stays at the determinant, 2 * 3 = 6.
  auto d = decomposeMatrix(Matrix{2, 0, 0, 3, 7, 8});
  ASSERT_TRUE(d);
  EXPECT_NEAR(d->scale.x, 3, 1e-12);  // a rotation-free decomposition: larger singular value first
  EXPECT_NEAR(d->scale.x * d->scale.y, 6, 1e-12);
  EXPECT_EQ(d->position.x, 7);
  // The determinant is 1 * 4 - 2 * 2 = 0, so the matrix flattens the plane and has no
  // decomposition.
  EXPECT_FALSE(decomposeMatrix(Matrix{1, 2, 2, 4, 0, 0}));
  Matrix n = multiplyMatrix(Matrix{1, 0, 0, 1, 10, 0}, Matrix{2, 0, 0, 2, 0, 0});
  EXPECT_EQ(applyMatrix(n, {1, 1}).x, 12);  // scale first, then translate
}

TEST(Transform, NonUniformParentAllowsOnlyHalfTurns) {
  std::string parent = R"({"ind":1,"ty":3,"ip":0,"op":100,"ks":)" + ks(100, 50, 50, 100) + "}";
  for (double rotation : {0.0, 180.0, 30.0}) {
    // The parent halves x only. A child turned by 30 degrees would come out skewed, which no
    // transform of this kind can express, while half turns keep the axes in line. The child's x of
    // 10 lands at 100 + 10 * 0.5 = 105.
    Value v =
        view(parent + "," + rectLayer(2, 10, 0, 10, 10, R"(,"parent":1)", 100, 100, rotation));
    const Value& layers = v["layers"];
    auto g = layerGeometry(layers[1], 0, layers);
    if (rotation == 30) {
      EXPECT_FALSE(g);
    } else {
      ASSERT_TRUE(g) << rotation;
      EXPECT_NEAR(g->transform.position.x, 105, 1e-9);
      EXPECT_NEAR(g->transform.scale.x, rotation == 0 ? 0.5 : 0.5, 1e-9);
    }
  }
  // The exact matrix still exists for the rotated child.
  Value v = view(parent + "," + rectLayer(2, 10, 0, 10, 10, R"(,"parent":1)", 100, 100, 30));
  // A matrix can hold the skew, so callers that need only the mapping still get one.
  EXPECT_TRUE(worldMatrix(v["layers"][1], 0, v["layers"]));
}

TEST(Transform, HiddenParentAndLoops) {
  std::string parent = R"({"ind":1,"ty":3,"hd":true,"ip":0,"op":100,"ks":)" + ks(0, 0) + "}";
  Value v = view(parent + "," + rectLayer(2, 10, 0, 10, 10, R"(,"parent":1)"));
  // A hidden parent withholds both geometry and matrix; the last argument of worldMatrix asks for
  // the matrix all the same.
  EXPECT_FALSE(layerGeometry(v["layers"][1], 0, v["layers"]));
  EXPECT_FALSE(worldMatrix(v["layers"][1], 0, v["layers"]));
  EXPECT_TRUE(worldMatrix(v["layers"][1], 0, v["layers"], true));
  Value loop = view(rectLayer(1, 0, 0, 5, 5, R"(,"parent":2)") + "," +
                    rectLayer(2, 0, 0, 5, 5, R"(,"parent":1)"));
  // Layers that are each other's parent must end in an empty result, not in endless recursion.
  EXPECT_FALSE(worldTransform(loop["layers"][std::size_t{0}], 0, loop["layers"]));
  EXPECT_FALSE(worldMatrix(loop["layers"][std::size_t{0}], 0, loop["layers"]));
}

TEST(Geometry, ShapeKindsAndRules) {
  // The box is 20x10 around (50,50), so its left is 40 and its bottom 55. The stroke radius is
  // kept apart and does not widen these bounds.
  Value v = view(rectLayer(1, 50, 50, 20, 10));
  auto g = layerGeometry(v["layers"][std::size_t{0}], 0, v["layers"]);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->type, GeometryType::Rect);
  EXPECT_EQ(g->size.x, 20);
  EXPECT_EQ(g->strokeRadius, 2);
  Bounds b = geometryBounds(*g);
  EXPECT_EQ(b.left, 40);
  EXPECT_EQ(b.bottom, 55);
  const Value& l = v["layers"][std::size_t{0}];
  EXPECT_FALSE(layerGeometry(l, 100, v["layers"]));  // op is exclusive
  EXPECT_FALSE(layerGeometry(l.set("hd", true), 0, v["layers"]));
  // A rounded or turned group is not the simple form: here the group's own transform, item 3, is
  // rotated.
  EXPECT_FALSE(layerGeometry(l.set_in({"shapes", 0, "it", 3, "r", "k"}, 10), 0, v["layers"]));
  // An unrecognised effect may change what is drawn, so the layer gets no geometry.
  EXPECT_FALSE(layerGeometry(l.set("ef", js(R"([{"ty":999,"nm":"Glow"}])")), 0, v["layers"]));
  // Not the simple form: the contours still give geometry.
  Value twoGroups = l.set("shapes", l["shapes"].push_back(l["shapes"][std::size_t{0}]));
  EXPECT_FALSE(layerGeometry(twoGroups, 0, v["layers"]));
  auto c = contourGeometry(twoGroups, 0, v["layers"]);
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->size.x, 24, 1e-9);  // padded by the stroke radius
  // Both groups lie on the same spot, so the middle is a hit while a point 30 below it is clear of
  // the outline and the tolerance.
  EXPECT_TRUE(hitTest(*c, {50, 50}));
  EXPECT_FALSE(hitTest(*c, {50, 80}));
}

TEST(Geometry, TextWidths) {
  // Makes a text layer of size 20 at the origin; t goes straight into the JSON, so it must be
  // escaped already.
  auto text = [](const char* t) {
    return js(std::string(R"({"ind":1,"ty":5,"ip":0,"op":100,"ks":)") + ks(0, 0) +
              R"(,"t":{"d":{"k":[{"t":0,"s":{"t":")" + t + R"(","s":20,"j":2}}]}}})");
  };
  Value layers = Value::array();
  auto cjk = layerGeometry(text("\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c"), 0, layers);
  ASSERT_TRUE(cjk);
  EXPECT_NEAR(cjk->size.x, 80, 1e-9);
  // Widths are estimates: the wide characters above count the full size, 4 * 20 = 80, and Latin
  // letters 0.6 of it, 4 * 12 = 48. A line is 1.2 * 20 = 24 high.
  auto latin = layerGeometry(text("abcd"), 0, layers);
  EXPECT_NEAR(latin->size.x, 48, 1e-9);
  EXPECT_NEAR(latin->size.y, 24, 1e-9);
  // The origin is on the baseline: the box ends 0.35 * 20 = 7 below it and is 24 high, which puts
  // its centre at -5.
  EXPECT_NEAR(latin->center.y, 0.35 * 20 - 24 + 12, 1e-9);
  // The doubled backslashes leave JSON escapes, so the parsed text holds a carriage return and a
  // line feed. Together they are one break: two lines of 24, as wide as the longer one, 6 * 12 =
  // 72.
  auto lines = layerGeometry(text("ab\\r\\nabcdef"), 0, layers);
  EXPECT_NEAR(lines->size.x, 72, 1e-9);
  EXPECT_NEAR(lines->size.y, 48, 1e-9);
  EXPECT_NEAR(layerGeometry(text("a"), 0, layers)->size.x, 12, 1e-9);  // at least half the size
  // Tracking goes between characters only: 2 * 6 for the letters plus 3 once is 15.
  EXPECT_EQ(textLineWidth("ab", 10, 3), 15);
  // Text has a box for picking but none for alignment.
  EXPECT_FALSE(alignmentBounds(*latin));
}

TEST(Geometry, ImageAndCrop) {
  std::string assets = R"([{"id":"image_1","w":40,"h":20,"p":"data:image/png;base64,","e":1}])";
  Value v =
      view(R"({"ind":1,"ty":2,"refId":"image_1","ip":0,"op":100,"ks":)" + ks(0, 0) + "}", assets);
  // The image's size is in its asset, so the scene has to be passed along; without it the last
  // check gets no geometry.
  GeometryScene scene = sceneOf(v);
  auto g = layerGeometry(v["layers"][std::size_t{0}], 0, v["layers"], std::nullopt, scene);
  ASSERT_TRUE(g);
  // An image starts at the layer's origin, so one 40 wide has its centre at x = 20.
  EXPECT_EQ(g->center.x, 20);
  // The crop is in fractions of the image. Starting at 0.5 with a width of 0.5 it covers x from 20
  // to 40, centre 30, and half of the height of 20.
  Value cropped = v["layers"][std::size_t{0}].set("crop", js(R"({"x":0.5,"y":0,"w":0.5,"h":0.5})"));
  auto c = layerGeometry(cropped, 0, v["layers"], std::nullopt, scene);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->center.x, 30);
  EXPECT_EQ(c->size.y, 10);
  EXPECT_FALSE(layerGeometry(v["layers"][std::size_t{0}], 0, v["layers"]));  // no assets given
}

TEST(Geometry, NullUnitesItsChildren) {
  std::string null = R"({"ind":1,"ty":3,"ip":0,"op":100,"ks":)" + ks(100, 50, 200, 200) + "}";
  Value v = view(null + "," + rectLayer(2, 0, 0, 10, 10, R"(,"parent":1)") + "," +
                 rectLayer(3, 20, 0, 10, 10, R"(,"parent":1)"));
  // A null has no shape of its own and takes the union of its children in its own space: -5 to 25,
  // so 30 wide around 10. Its scale of 2 and position of 100 turn that into 90 to 150 on the
  // canvas.
  auto g = layerGeometry(v["layers"][std::size_t{0}], 0, v["layers"]);
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->size.x, 30, 1e-9);
  EXPECT_NEAR(g->center.x, 10, 1e-9);
  Bounds b = geometryBounds(*g);
  EXPECT_NEAR(b.left, 90, 1e-9);
  EXPECT_NEAR(b.right, 150, 1e-9);
  // A child with a text animator-free but 3D layer has no geometry at all.
  Value bad = view(null + "," + rectLayer(2, 0, 0, 10, 10, R"(,"parent":1,"ddd":1)"));
  EXPECT_FALSE(layerGeometry(bad["layers"][std::size_t{0}], 0, bad["layers"]));
  Value empty = view(null);
  // Without children there is nothing to unite, so there is no geometry.
  EXPECT_FALSE(layerGeometry(empty["layers"][std::size_t{0}], 0, empty["layers"]));
}

TEST(HitTest, BoxEllipsePathAndTolerance) {
  Value v = view(rectLayer(1, 50, 50, 20, 10, "", 100, 100, 0, "el"));
  auto e = layerGeometry(v["layers"][std::size_t{0}], 0, v["layers"]);
  ASSERT_TRUE(e);
  // The half axes are 10 and 5. At (59,50) the ellipse sum is 0.81, inside; at (59,54) it is 0.81
  // + 0.64 = 1.45, outside.
  EXPECT_TRUE(hitTest(*e, {59, 50}));
  EXPECT_FALSE(hitTest(*e, {59, 54}));  // inside the box, outside the ellipse
  // The same geometry retyped as a rectangle, so the only difference in the next check is the kind
  // of test.
  LayerGeometry box = *e;
  box.type = GeometryType::Rect;
  EXPECT_TRUE(hitTest(box, {59, 54}));
  // A rotated, scaled box maps the point back first.
  box.transform.rotation = 90;
  box.transform.scale = {2, 2};
  // Turned by 90 degrees and doubled, the box reaches 10 to each side and 20 up and down from
  // (50,50), so 19 below is inside and 19 to the right is not.
  EXPECT_TRUE(hitTest(box, {50, 69}));
  EXPECT_FALSE(hitTest(box, {69, 50}));

  LayerGeometry open;
  open.type = GeometryType::Path;
  open.path = PathShape{{{0, 0}, {100, 0}}, {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}, false};
  // The bounds are stored next to the path, so whoever sets a path by hand must set them too.
  open.pathBounds = pathBounds(*open.path);
  // The default tolerance lies between 6.9 and 7.1, and a third argument replaces it.
  EXPECT_TRUE(hitTest(open, {50, 6.9}));
  EXPECT_FALSE(hitTest(open, {50, 7.1}));
  EXPECT_TRUE(hitTest(open, {50, 2}, 3));
  EXPECT_FALSE(hitTest(open, {50, 4}, 3));
  open.transform.scale = {2, 2};  // tolerance is in canvas units
  // At double scale the limit is still about 7 on the canvas; measured in layer units it would
  // have grown to 14.
  EXPECT_TRUE(hitTest(open, {100, 6.9}));
  EXPECT_FALSE(hitTest(open, {100, 7.1}));
  open.strokeRadius = 10;  // a wide stroke (layer units) widens the hit area
  // The stroke reaches 10 * 2 = 20 on the canvas. The larger of stroke and tolerance counts, not
  // their sum, or 21 would still be a hit.
  EXPECT_TRUE(hitTest(open, {100, 19}));
  EXPECT_FALSE(hitTest(open, {100, 21}));
}

TEST(HitTest, ClosedPathInsideAndBoundaryRounding) {
  LayerGeometry tri;
  tri.type = GeometryType::Path;
  tri.path = PathShape{
      {{0, 0}, {100, 0}, {0, 100}}, {{0, 0}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}}, true};
  tri.pathBounds = pathBounds(*tri.path);
  // The closing edge lies on x + y = 100. (60,60) is about 14.1 beyond it and misses, while
  // (52,52) is only about 2.8 beyond.
  EXPECT_TRUE(hitTest(tri, {20, 20}));
  EXPECT_FALSE(hitTest(tri, {60, 60}));
  EXPECT_TRUE(hitTest(tri, {52, 52}));  // within the tolerance of the closing edge
  // A point exactly at the tolerance from a segment is decided on the
  // unsquared distance: 0.3 away with tolerance 0.3 misses.
  EXPECT_FALSE(nearSegment({0.1, 0.3}, {0, 0}, {1, 0}, 0.3));
  EXPECT_TRUE(nearSegment({0.1, 0.2999999}, {0, 0}, {1, 0}, 0.3));
  EXPECT_TRUE(nearSegment({5, 5}, {5, 5}, {5, 5}, 0.1));  // a zero-length segment
}

TEST(HitTest, LargePathThroughSampling) {
  // Two thousand points between y = 0 and y = 10, enough to put the sampling of a long outline to
  // work. By symmetry the curve from x = 1000 to 1001 passes through (1000.5, 5), while (1000.5,
  // 25) is far above every peak.
  PathShape zigzag;
  for (int k = 0; k < 2000; ++k) {
    zigzag.v.push_back({k * 1.0, (k % 2) * 10.0});
    zigzag.i.push_back({-0.3, 0});
    zigzag.o.push_back({0.3, 0});
  }
  zigzag.closed = false;
  LayerGeometry g;
  g.type = GeometryType::Path;
  g.path = zigzag;
  g.pathBounds = pathBounds(zigzag);
  EXPECT_TRUE(hitTest(g, {1000.5, 5}, 1));
  EXPECT_FALSE(hitTest(g, {1000.5, 25}, 1));
}

TEST(Bounds, AlignmentBoundsAreExactForRotatedEllipses) {
  LayerGeometry e;
  e.type = GeometryType::Ellipse;
  e.size = {40, 20};
  e.transform.position = {100, 100};
  e.transform.rotation = 90;
  auto b = alignmentBounds(e);
  ASSERT_TRUE(b);
  // A quarter turn swaps the half axes, so the ellipse reaches 10 sideways and 20 up from
  // (100,100).
  EXPECT_NEAR(b->left, 90, 1e-9);
  EXPECT_NEAR(b->top, 80, 1e-9);
  e.transform.rotation = 45;
  // At 45 degrees the true ellipse is about 31.6 wide, while the box around its turned corners is
  // about 42.4. Aligning by that box would leave a visible gap.
  EXPECT_LT(alignmentBounds(e)->width(), geometryBounds(e).width() - 1);
}

TEST(Align, OneLayerToCanvasSeveralToUnion) {
  Value v = view(rectLayer(1, 50, 50, 20, 10) + "," + rectLayer(2, 120, 30, 10, 10));
  // A single layer has only the canvas to align to: its left edge at 40 moves to 0.
  auto one = alignDeltas(v, {1}, 0, AlignMode::Left);
  ASSERT_TRUE(one);
  EXPECT_EQ((*one)[0].dx, -40);
  auto right = alignDeltas(v, {1}, 0, AlignMode::Right);
  EXPECT_EQ((*right)[0].dx, 200 - 60);
  // Several layers align to their common box. The tops are 45 and 25, so the first moves up by 20
  // and the second stays.
  auto two = alignDeltas(v, {1, 2}, 0, AlignMode::Top);
  EXPECT_EQ((*two)[0].dy, -20);
  EXPECT_EQ((*two)[1].dy, 0);
  auto centre = alignDeltas(v, {1, 2}, 0, AlignMode::CenterX);
  // The common box runs from 40 to 125 with its centre at 82.5; the first layer's centre is at 50,
  // so it moves by 32.5.
  EXPECT_EQ((*centre)[0].dx, (40 + 125 - 40 - 60) / 2.0);
  Value locked = v.set(
      "layers", v["layers"].set(std::size_t{0}, v["layers"][std::size_t{0}].set("locked", true)));
  // One locked layer refuses the whole request, because moving only the others would not align the
  // selection.
  EXPECT_FALSE(alignDeltas(locked, {1, 2}, 0, AlignMode::Left));
  EXPECT_FALSE(alignModeFromName("middle"));
}

TEST(Distribute, EvenGaps) {
  Value v = view(rectLayer(1, 5, 50, 10, 10) + "," + rectLayer(2, 15, 50, 10, 10) + "," +
                 rectLayer(3, 105, 50, 10, 10));
  // Layers are sorted by position, not by the order of ids. The outer two stay; the span of 110
  // less three widths of 10 leaves 80, so each gap is 40 and the middle layer starts at 50.
  auto d = distributeDeltas(v, {3, 1, 2}, 0, true);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->size(), 3u);
  EXPECT_EQ((*d)[0].id, 1);
  EXPECT_EQ((*d)[0].dx, 0);
  EXPECT_EQ((*d)[1].dx, 40);  // left 10 -> 50
  EXPECT_EQ((*d)[2].dx, 0);
  // Two layers have no middle one to move, so the call is refused.
  EXPECT_FALSE(distributeDeltas(v, {1, 2}, 0, true));
}

TEST(Selection, CombinedBoxAndRefusals) {
  std::string parent = R"({"ind":1,"ty":3,"ip":0,"op":100,"ks":)" + ks(0, 0) + "}";
  Value v = view(parent + "," + rectLayer(2, 50, 50, 20, 10, R"(,"parent":1)") + "," +
                 rectLayer(3, 100, 20, 10, 10));
  auto s = selectionGeometry(v, {2, 3}, 0);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->layers.size(), 2u);
  // The common box takes its left edge from layer 2 and its top from layer 3.
  EXPECT_EQ(geometryBounds(s->combined).left, 40);
  EXPECT_EQ(geometryBounds(s->combined).top, 15);
  // A selected ancestor covers its child.
  auto withParent = selectionGeometry(v, {1, 2}, 0);
  ASSERT_TRUE(withParent);
  EXPECT_EQ(withParent->layers.size(), 1u);
  Value locked = v.set_in({"layers", 2, "locked"}, true);
  // A locked member refuses the whole selection.
  EXPECT_FALSE(selectionGeometry(locked, {2, 3}, 0));
}

TEST(Snapping, ThresholdAndGuides) {
  // The argument is the zoom in percent: the reach is 6 screen units divided by the zoom factor,
  // so 6 / 2 = 3 at 200. At 5 percent the floor already applies.
  EXPECT_EQ(snapThreshold(200), 3);
  EXPECT_EQ(snapThreshold(5), 60);
  EXPECT_EQ(snapThreshold(1), 60);  // zoom floor of 0.1
  Value v = view(rectLayer(1, 50, 50, 20, 10) + "," + rectLayer(2, 150, 80, 10, 10));
  Bounds moving{140, 75, 150, 85};  // layer 2 moves
  // The moving layer is named so that it cannot snap to its own lines.
  SnapLines lines = snapCandidates(v, {2}, 0);
  EXPECT_EQ(lines.x.size(), 6u);  // canvas three plus layer 1's three
  auto r =
      snapMove(lines, moving, {-78, 0}, 100);  // left edge lands at 62, near layer 1's right (60)
  EXPECT_EQ(r.delta.x, -80);
  EXPECT_EQ(r.guideX, 60);
  // With the move locked to x, y must stay as dragged. The top edge lands at 50.5, close enough to
  // the line at 50 to have snapped otherwise.
  auto locked = snapMove(lines, moving, {-78, -24.5}, 100, Axis::X);
  EXPECT_FALSE(locked.guideY);
  EXPECT_EQ(locked.delta.y, -24.5);
  // The left edge lands at 70, which is 10 from the nearest line and beyond the reach of 6 at 100
  // percent.
  auto far = snapMove(lines, moving, {-70, 0}, 100);
  EXPECT_FALSE(far.guideX);
  // Equal distances on both axes go to x.
  EXPECT_EQ(axisLockFor({3, -3}), Axis::X);
  EXPECT_EQ(axisLockFor({1, -3}), Axis::Y);
  EXPECT_EQ(applyAxisLock({4, 5}, Axis::Y).x, 0);
}

TEST(Handles, ResizeKeepsPivotAndGuardsZero) {
  LayerGeometry g;
  g.center = {0, 0};
  g.size = {20, 10};
  g.transform.position = {100, 100};
  // The east handle ignores the drag's y part. The width grows from 20 to 30, a factor of 1.5, and
  // the centre shifts by half the growth so that the opposite edge holds.
  auto r = resizeFromHandle(g, Handle::E, {10, 5}, false, false);
  EXPECT_NEAR(r.scale.x, 1.5, 1e-12);
  EXPECT_NEAR(r.scale.y, 1, 1e-12);
  EXPECT_NEAR(r.position.x, 105, 1e-12);  // the west edge stays at 90
  // Resizing about the centre moves both sides, so the same drag adds 20 and the factor is 2.
  auto centred = resizeFromHandle(g, Handle::E, {10, 0}, false, true);
  EXPECT_NEAR(centred.scale.x, 2, 1e-12);
  EXPECT_NEAR(centred.position.x, 100, 1e-12);
  // The drag brings the width to exactly 0. The scale stops at a tiny positive value, since a zero
  // scale cannot be inverted and would leave the layer without a usable transform.
  auto collapse = resizeFromHandle(g, Handle::E, {-20, 0}, false, false);
  EXPECT_EQ(collapse.scale.x, 1e-4);
  // The proportional drag is projected on the box's diagonal (20,10): (20 * 20 + 0 * 10) / (400 +
  // 100) = 0.8, so both sides grow by 1.8.
  auto corner = resizeFromHandle(g, Handle::SE, {20, 0}, true, false);
  EXPECT_NEAR(corner.ratio.x, corner.ratio.y, 1e-12);
  EXPECT_NEAR(corner.ratio.x, 1 + 400.0 / 500, 1e-12);
  auto rotated = g;
  rotated.transform.rotation = 90;
  // The drag is turned back into the layer's space first. After a quarter turn the layer's down
  // points to canvas left, so -5 in x makes the height 15 instead of 10.
  auto rr = resizeFromHandle(rotated, Handle::S, {-5, 0}, false, false);
  EXPECT_NEAR(rr.scale.y, 1.5, 1e-12);
}

TEST(Handles, MultiResizeAndRotate) {
  LayerGeometry combined;
  combined.center = {50, 50};
  combined.size = {100, 100};
  ResizeTarget a{1, {}, std::nullopt, false};
  a.transform.position = {25, 50};
  ResizeTarget b{2, {}, std::nullopt, false};
  b.transform.position = {75, 50};
  b.transform.rotation = 90;
  // The common box doubles in width about its left edge at 0, so the first position goes from 25
  // to 50. The stretch falls on the y axis of the second layer, which is turned by 90 degrees.
  auto m = resizeSelection(combined, {a, b}, Handle::E, {100, 0}, false, false);
  ASSERT_TRUE(m.refusal.empty());
  EXPECT_NEAR(m.layers[0].position.x, 50, 1e-9);
  EXPECT_NEAR(m.layers[1].scale.y, 2, 1e-9);  // rotated a quarter turn: ratios swap
  EXPECT_NEAR(m.layers[1].scale.x, 1, 1e-9);
  // At 30 degrees an uneven stretch would skew the layer, so the whole selection is refused. The
  // proportional resize that follows has no such limit.
  b.transform.rotation = 30;
  EXPECT_EQ(resizeSelection(combined, {a, b}, Handle::E, {100, 0}, false, false).refusal,
            kNonUniformMultiRefusal);
  EXPECT_TRUE(resizeSelection(combined, {a, b}, Handle::E, {100, 0}, true, false).refusal.empty());
  // The rotation on the canvas counts: an unrotated child of a 45 degree
  // parent would be skewed; a -45 degree child of it is upright on the canvas.
  b.transform.rotation = 0;
  LayerTransform tilted;
  tilted.rotation = 45;
  b.parentWorld = tilted;
  EXPECT_EQ(resizeSelection(combined, {a, b}, Handle::E, {100, 0}, false, false).refusal,
            kNonUniformMultiRefusal);
  b.transform.rotation = -45;
  auto upright = resizeSelection(combined, {a, b}, Handle::E, {100, 0}, false, false);
  ASSERT_TRUE(upright.refusal.empty());
  EXPECT_NEAR(upright.layers[1].scale.x, 2, 1e-9);  // 0 degrees on the canvas: no swap
  // Clears the tilted parent so that it does not affect later uses of this target.
  b.parentWorld.reset();

  // The two drags are 22 and 23 degrees, on either side of 22.5, so steps of 15 degrees take them
  // to 15 and 30.
  EXPECT_NEAR(
      rotationFromDrag({0, 0}, {10, 0}, {10 * std::cos(0.38397), 10 * std::sin(0.38397)}, 0, true),
      15, 1e-9);
  EXPECT_NEAR(
      rotationFromDrag({0, 0}, {10, 0}, {10 * std::cos(0.40143), 10 * std::sin(0.40143)}, 0, true),
      30, 1e-9);
  // The pointer goes from right of the pivot to below it, which is +90 degrees with y pointing
  // down. The layer 25 to the left of the pivot ends up 25 above it.
  auto rot =
      rotateSelection({50, 50}, {{1, a.transform, std::nullopt}}, {100, 50}, {50, 100}, false);
  EXPECT_NEAR(rot.delta, 90, 1e-9);
  EXPECT_NEAR(rot.layers[0].position.y, 25, 1e-9);
  // Under a parent that stretches one axis, a turn on the canvas is no plain rotation of the
  // child. The refusal also reports a delta of 0, so nothing appears to turn.
  LayerTransform squashed;
  squashed.scale = {1, 2};
  auto refused =
      rotateSelection({50, 50}, {{1, a.transform, squashed}}, {100, 50}, {50, 100}, false);
  EXPECT_EQ(refused.refusal, kRotationRefusal);
  EXPECT_EQ(refused.delta, 0);
}

TEST(Handles, CursorsAndDrawBox) {
  // The cursor follows the direction in which the handle points on the canvas, so a quarter turn
  // or a mirrored axis changes it although the handle is the same.
  LayerTransform t;
  EXPECT_EQ(resizeCursor(Handle::E, t), "ew-resize");
  EXPECT_EQ(resizeCursor(Handle::NE, t), "nesw-resize");
  t.rotation = 90;
  EXPECT_EQ(resizeCursor(Handle::E, t), "ns-resize");
  t.rotation = 0;
  t.scale = {-1, 1};
  EXPECT_EQ(resizeCursor(Handle::NE, t), "nwse-resize");
  // A drag this short in both directions counts as no box at all.
  EXPECT_FALSE(drawBox({10, 10}, {12, 12.9}, false, false));
  // The longer side, 10, sets the square, and the direction of the drag is kept: upwards from 10
  // gives a top of 0.
  auto sq = drawBox({10, 10}, {20, 4}, true, false);
  ASSERT_TRUE(sq);
  EXPECT_EQ(sq->top, 0);
  EXPECT_EQ(sq->right, 20);
  // Drawn from the centre, the drag gives half the size: 10 to each side and 5 up and down.
  auto centred = drawBox({10, 10}, {20, 15}, false, true);
  EXPECT_EQ(centred->left, 0);
  EXPECT_EQ(centred->bottom, 15);
}

TEST(Anchor, PresetKeepsLayerInPlace) {
  std::string layer = R"({"ind":1,"ty":4,"ip":0,"op":100,"ks":)" + ks(100, 50, 200, 50, 30) +
                      R"(,"shapes":[{"ty":"gr","it":[
      {"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[20,10]},"r":{"a":0,"k":0}},{"ty":"tr"}]}]})";
  Value v = view(layer);
  const Value& l = v["layers"][std::size_t{0}];
  auto geometryBefore = layerGeometry(l, 0, v["layers"]);
  ASSERT_TRUE(geometryBefore);
  // The new anchor is the lower right corner of the 20x10 box in layer space. The position has to
  // change with it, through the scale and rotation, or the layer would jump on the canvas.
  auto values = anchorPresetValues(v, l, 0, AnchorPreset::SE);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->anchor, (std::vector<double>{10, 5, 0}));
  ASSERT_EQ(values->position.size(), 3u);
  Value moved = l.set_in({"ks", "a", "k"}, numberList(values->anchor))
                    .set_in({"ks", "p", "k"}, numberList(values->position));
  auto geometryAfter = layerGeometry(moved, 0, v["layers"]);
  // Comparing all four corners catches any shift, turn or change of size.
  auto c0 = geometryCorners(*geometryBefore), c1 = geometryCorners(*geometryAfter);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(c0[k].x, c1[k].x, 1e-9);
    EXPECT_NEAR(c0[k].y, c1[k].y, 1e-9);
  }
  Bounds b{-10, -5, 10, 5};
  // A point 0.4 off on each axis still counts as being at the east preset, and one 0.6 off does
  // not.
  EXPECT_EQ(anchorPresetAt(b, {9.6, 0.4}), AnchorPreset::E);
  EXPECT_FALSE(anchorPresetAt(b, {9.4, 0}));
  EXPECT_FALSE(
      anchorPresetValues(v, l.set_in({"ks", "s", "k"}, js("[0,50,100]")), 0, AnchorPreset::C));
  // A solid starts at its origin, so its centre is at half the width, 20, unlike the shape layers
  // here, which lie around 0.
  Value solid = js(R"({"ind":2,"ty":1,"sw":40,"sh":30,"ip":0,"op":100,"ks":)" + ks(0, 0) + "}");
  EXPECT_EQ(anchorPresetValues(v, solid, 0, AnchorPreset::C)->anchor[0], 20);
}

TEST(Anchor, AnimatedAnchorGetsKeysAndTheLayerStaysPut) {
  std::string layer =
      R"({"ind":1,"ty":4,"ip":0,"op":100,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":20},"s":{"a":0,"k":[150,50,100]},
      "p":{"a":1,"k":[{"t":0,"s":[10,10,0]},{"t":20,"s":[110,60,0]}]},
      "a":{"a":1,"k":[{"t":0,"s":[0,0,0]},{"t":20,"s":[5,5,0]}]}},"shapes":[{"ty":"gr","it":[
      {"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[20,10]},"r":{"a":0,"k":0}},{"ty":"tr"}]}]})";
  Value v = view(layer);
  const Value& l = v["layers"][std::size_t{0}];
  auto before = layerGeometry(l, 7, v["layers"]);
  // With both properties animated, anchor and position each need a key at frame 7. A key for the
  // anchor alone would shift the picture there.
  auto moved = applyAnchorPreset(v, l, 7, AnchorPreset::NW);
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)["ks"]["a"]["k"].size(), 3u);  // a key at frame 7
  EXPECT_EQ((*moved)["ks"]["p"]["k"].size(), 3u);
  auto after = layerGeometry(*moved, 7, v["layers"]);
  ASSERT_TRUE(before && after);
  auto c0 = geometryCorners(*before), c1 = geometryCorners(*after);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(c0[k].x, c1[k].x, 1e-3);
    EXPECT_NEAR(c0[k].y, c1[k].y, 1e-3);
  }
  // Already there: nothing to write.
  auto again = applyAnchorPreset(v, *moved, 7, AnchorPreset::NW);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->identical(*moved));
}

TEST(Masks, DragAndClickShapes) {
  LayerGeometry g;
  // In layer space the box runs from 0 to 10 on both axes; on the canvas it is 100 to 120.
  g.center = {5, 5};
  g.size = {10, 10};
  g.transform.position = {100, 100};
  g.transform.scale = {2, 2};
  // A drag this short counts as a click and gives a mask over the whole box, wherever it was made.
  PathShape click = maskPathFromDrag(g, {3, 3}, {4, 4}, MaskShape::Rectangle);
  EXPECT_EQ(click.v[0], (Point{0, 0}));
  EXPECT_EQ(click.v[2], (Point{10, 10}));
  // Canvas points are mapped back into the layer: (120 - 100) / 2 = 10 and (110 - 100) / 2 = 5.
  PathShape rect = maskPathFromDrag(g, {100, 100}, {120, 110}, MaskShape::Rectangle);
  EXPECT_NEAR(rect.v[2].x, 10, 1e-12);
  EXPECT_NEAR(rect.v[2].y, 5, 1e-12);
  // The drag is 0.2 wide, so its radius of 0.1 is raised to 0.5 on the canvas, or 0.25 in the
  // layer, giving a width of 0.5.
  PathShape tiny = maskPathFromDrag(g, {100, 100}, {100.2, 110}, MaskShape::Ellipse);
  EXPECT_NEAR(tiny.v[1].x - tiny.v[3].x, 1.0 / 2, 1e-9);  // radius at least 0.5 canvas units
  EXPECT_NEAR(tiny.o[0].x, kKappa * 0.5 / 2, 1e-9);       // tangents scaled, not moved
}

TEST(Masks, CropBoxEditing) {
  // Position and size are fractions of the image, so the crop must stay within 0 to 1.
  CropRect r{0.5, 0.5, 0.4, 0.4};
  // Moving keeps the size: x would be 0.8 but stops at 1 - 0.4 = 0.6, and y stops at 0.
  CropRect moved = moveCrop(r, 0.3, -0.7);
  EXPECT_NEAR(moved.x, 0.6, 1e-12);
  EXPECT_EQ(moved.y, 0);
  // The west handle keeps the right edge at 0.9. The drag would pass it, so the width stops at the
  // minimum of 0.02.
  CropRect shrunk = resizeCrop(r, "w", 0.5, 0);
  EXPECT_NEAR(shrunk.w, 0.02, 1e-12);
  EXPECT_NEAR(shrunk.x + shrunk.w, 0.9, 1e-12);
  CropRect grown = resizeCrop(r, "se", 0.5, 0.5);
  EXPECT_NEAR(grown.x + grown.w, 1, 1e-12);
  auto handles = cropHandles(r);
  // Handle 1 is the middle of the top side and handle 7 the middle of the left side; callers
  // depend on this order.
  EXPECT_EQ(handles[1], (Point{0.7, 0.5}));
  EXPECT_EQ(handles[7], (Point{0.5, 0.7}));
}

// The segment-pruned outline test must decide exactly like testing every edge
// of the whole sampled outline.
TEST(HitTest, PrunedOutlineTestMatchesTheFullOutline) {
  // A fixed seed makes the random shapes the same in every run, so a failure can be repeated. The
  // top 53 bits divided by 2^53 give a number from 0 up to but not including 1.
  std::uint64_t seed = 12345;
  auto rnd = [&]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  for (int shape = 0; shape < 12; ++shape) {
    PathShape p;
    // The outlines grow from 3 to 58 points, so both small and larger paths are compared.
    int n = 3 + shape * 5;
    for (int k = 0; k < n; ++k) {
      double a = 6.283185307179586 * k / n, r = 50 + 40 * rnd();
      p.v.push_back({r * std::cos(a), r * std::sin(a)});
      // Some points get no handles, which mixes straight segments with curved ones in the same
      // outline.
      bool straight = rnd() < 0.3;
      p.i.push_back(straight ? Point{} : Point{40 * rnd() - 20, 40 * rnd() - 20});
      p.o.push_back(straight ? Point{} : Point{40 * rnd() - 20, 40 * rnd() - 20});
    }
    // Every third shape is open and therefore has no inside.
    p.closed = shape % 3 != 0;
    auto sampled = samplePath(p, Matrix{});
    ASSERT_TRUE(sampled);
    // The samples are a flat list of x and y, so there are half as many points as numbers.
    std::size_t count = sampled->size() / 2;
    for (int q = 0; q < 400; ++q) {
      Point pt{240 * rnd() - 120, 240 * rnd() - 120};
      double tol = q % 2 ? 0.5 : 6;
      // The reference answer looks at the whole outline: inside a closed path, or within the
      // tolerance of some edge.
      bool full = (p.closed && insideEvenOdd(sampled->data(), count, pt)) ||
                  nearPolyline(sampled->data(), count, p.closed, pt, tol);
      ASSERT_EQ(pathContains(p, pt, tol), full)
          << "shape " << shape << " point " << pt.x << "," << pt.y;
    }
  }
}

TEST(Contours, CachingAndStrictMode) {
  Value shapes = js(R"([{"ty":"gr","it":[
      {"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[10,10]}},{"ty":"fl"},{"ty":"st","w":{"a":0,"k":2}},
      {"ty":"tr","p":{"a":0,"k":[100,0]},"s":{"a":0,"k":[200,200]},"r":{"a":0,"k":0}}]}])");
  // The group sits at x = 100 with a scale of 2, so the 10 wide rectangle starts at 100 - 5 * 2 =
  // 90. The bounds leave out the stroke.
  auto a = shapeContours(shapes, 0);
  ASSERT_EQ(a->size(), 1u);
  EXPECT_TRUE((*a)[0].filled);
  EXPECT_EQ((*a)[0].strokeRadius, 2);  // half width times the group's scale
  EXPECT_EQ((*a)[0].bounds.left, 90);
  EXPECT_EQ((*a)[0].groupPath, std::vector<std::size_t>{0});
  // Nothing animated: the same sampling serves every frame.
  EXPECT_EQ(shapeContours(shapes, 37).get(), a.get());
  // An animated size is sampled per frame.
  Value moving = shapes.set_in({0, "it", 0, "s"},
                               js(R"({"a":1,"k":[{"t":0,"s":[10,10]},{"t":10,"s":[30,30]}]})"));
  auto m0 = shapeContours(moving, 0), m10 = shapeContours(moving, 10);
  // At frame 0 the size is 10 and at frame 10 it is 30, which puts the left edge at 100 - 15 * 2 =
  // 70.
  EXPECT_EQ((*m0)[0].bounds.left, 90);
  EXPECT_EQ((*m10)[0].bounds.left, 70);
  // Asking for frame 0 again after frame 10 shows that the later sampling has not taken its place.
  EXPECT_EQ((*shapeContours(moving, 0))[0].bounds.left, 90);
  // A different list with the same content is its own entry, never a stale one.
  Value edited = shapes.set_in({0, "it", 3, "p", "k"}, js("[0,0]"));
  EXPECT_EQ((*shapeContours(edited, 0))[0].bounds.left, -10);
  EXPECT_EQ((*shapeContours(shapes, 0))[0].bounds.left, 90);
  // Strict mode skips groups with animated transforms and visible repeaters,
  // and samples ellipses as curves.
  Value animatedGroup =
      shapes.set_in({0, "it", 3, "r"}, js(R"({"a":1,"k":[{"t":0,"s":[0]},{"t":10,"s":[90]}]})"));
  // The same group is skipped in strict mode and sampled at the given frame otherwise.
  EXPECT_EQ(shapeContours(animatedGroup, 0, true)->size(), 0u);
  EXPECT_EQ(shapeContours(animatedGroup, 0, false)->size(), 1u);
  Value repeated =
      shapes.set_in({0, "it"}, shapes[std::size_t{0}]["it"].insert(3, js(R"({"ty":"rp"})")));
  EXPECT_EQ(shapeContours(repeated, 0, true)->size(), 0u);
  Value ellipse = shapes.set_in({0, "it", 0, "ty"}, "el");
  // Points are stored as x and y in turn. The loose form has four points, 8 numbers; the strict
  // form samples four curve segments 16 times each, 128 numbers.
  EXPECT_EQ((*shapeContours(ellipse, 0, false))[0].points.size(), 8u);
  EXPECT_EQ((*shapeContours(ellipse, 0, true))[0].points.size(), 4u * 16 * 2);
}
