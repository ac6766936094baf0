/*
 * Checks the operations that restyle a shape layer: changing, adding, removing and listing paints,
 * inserting trim paths and repeaters, and reading or writing group transforms. Each edit takes a
 * layer and returns a changed copy, or nothing when it does not apply, so the tests feed one
 * result into the next. Much depends on the position in a group's item list: geometry comes first,
 * then paints and modifiers, with the transform at the end.
 */
#include "engine/model/shape_style.h"

#include "engine/model/create.h"
#include "engine/model/tests/model_test_support.h"

namespace qm::model {
namespace {

using testing::compact;
using testing::J;

class ShapeStyle : public testing::EnglishCatalogue {};

// Writes the item types of the first group in list order, each followed by a space, which is why
// the expected strings end in one.
std::string kinds(const Value& layer) {
  std::string out;
  for (const Value& item : layer["shapes"][0]["it"].items())
    out += std::string(item["ty"].as_string()) + " ";
  return out;
}

TEST_F(ShapeStyle, FillKindChangesKeepNameAndOpacityAndPlaceThePoints) {
  Value rect = createShapeLayer(ShapeKind::Rect, 1, 100, 100, 60, {1, 0, 0, 1});
  // Index 1 is the fill behind the geometry. The value 40 is easy to recognise when the opacity is
  // checked after the conversion.
  rect = rect.set_in({"shapes", 0, "it", 1, "o", "k"}, 40);
  auto radial = setPaintKind(rect, PaintFamily::Fill, PaintKind::Radial);
  ASSERT_TRUE(radial);
  const Value& gf = (*radial)["shapes"][0]["it"][1];
  EXPECT_EQ(gf["ty"].as_string(), "gf");
  EXPECT_EQ(gf["t"].as_number(), 2);
  // p counts the stops, and each stop takes four numbers, an offset and three colour parts. Both
  // stops, at 0 and at 1, get the old fill colour 1,0,0, so the change of kind alone does not
  // alter the look.
  EXPECT_EQ(compact(gf["g"]), R"({"p":2,"k":{"a":0,"k":[0,1,0,0,1,1,0,0]}})");
  EXPECT_EQ(compact(gf["s"]["k"]), "[0,0]");
  EXPECT_EQ(compact(gf["e"]["k"]), "[100,0]");  // radius: the larger half size
  EXPECT_EQ(gf["o"]["k"].as_number(), 40);
  EXPECT_EQ(gf["nm"].as_string(), "Fill");
  EXPECT_EQ(gf["r"].as_number(), 1);
  auto linear = setPaintKind(*radial, PaintFamily::Fill, PaintKind::Linear);
  // The radial gradient started at the centre, 0; the linear one starts at the left edge, so the
  // half width of 100 gives -100.
  EXPECT_EQ(compact((*linear)["shapes"][0]["it"][1]["s"]["k"]), "[-100,0]");
  auto solid = setPaintKind(*linear, PaintFamily::Fill, PaintKind::Solid);
  EXPECT_EQ(compact((*solid)["shapes"][0]["it"][1]["c"]["k"]),
            "[1,0,0,1]");  // the first stop's colour
  // Already that kind: nothing changes.
  EXPECT_TRUE(setPaintKind(rect, PaintFamily::Fill, PaintKind::Solid)->identical(rect));
  // No stroke to change.
  EXPECT_FALSE(setPaintKind(rect, PaintFamily::Stroke, PaintKind::Linear));
}

// New paints go behind the geometry and in front of existing paints, so adding a stroke to el fl
// tr gives el st fl tr. With no paint left, they land between the geometry and the transform.
TEST_F(ShapeStyle, AddAndRemovePaints) {
  Value rect = createShapeLayer(ShapeKind::Ellipse, 1, 100, 100, 60);
  auto stroked = addPaint(rect, PaintFamily::Stroke);
  ASSERT_TRUE(stroked);
  EXPECT_EQ(kinds(*stroked), "el st fl tr ");  // the stroke draws above the fill
  EXPECT_EQ(
      compact((*stroked)["shapes"][0]["it"][1]),
      R"({"ty":"st","c":{"a":0,"k":[0.16,0.14,0.22,1]},"o":{"a":0,"k":100},"w":{"a":0,"k":4},"lc":2,"lj":2,"ml":4,"nm":"Stroke"})");
  EXPECT_TRUE(addPaint(*stroked, PaintFamily::Stroke)->identical(*stroked));
  auto bare = removePaint(*removePaint(*stroked, PaintFamily::Fill), PaintFamily::Stroke);
  ASSERT_TRUE(bare);
  EXPECT_EQ(kinds(*bare), "el tr ");
  // Adding a paint that exists succeeds and returns the same layer, but removing one that is
  // absent returns nothing. Callers have to handle the empty result.
  EXPECT_FALSE(removePaint(*bare, PaintFamily::Fill));
  EXPECT_EQ(kinds(*addPaint(*bare, PaintFamily::Fill)), "el fl tr ");
  EXPECT_EQ(kinds(*addPaint(*bare, PaintFamily::Stroke)), "el st tr ");
}

// Keys hold only the indices, without the names shapes and it: .0.1.0 stands for
// shapes.0.it.1.it.0. The walk is depth first, and a paint without a name gets the label of its
// family.
TEST_F(ShapeStyle, ListsPaintsOfAnyShapeLayer) {
  Value layer = J(
      R"({"ty":4,"shapes":[{"ty":"gr","nm":"Outer","it":[{"ty":"fl"},{"ty":"gr","nm":"Inner","it":[{"ty":"gs","nm":"Edge"}]}]},{"ty":"st"}]})");
  std::vector<PaintEntry> paints = listPaints(layer);
  ASSERT_EQ(paints.size(), 3u);
  EXPECT_EQ(paints[0].key, ".0.0");
  EXPECT_EQ(paints[0].label, "Fill");
  EXPECT_EQ(paints[0].group, "Outer");
  EXPECT_EQ(paints[1].key, ".0.1.0");
  EXPECT_EQ(paints[1].label, "Edge");
  EXPECT_EQ(paints[2].key, ".1");
  EXPECT_EQ(paints[2].label, "Stroke");
}

// The first group holds only a fill and is passed over; the target is the nested group with sh and
// el. Trim paths go right behind the last geometry, at index 2. The repeater starts from the same
// untouched layer and goes behind the fill, at index 3. The returned prefix is the path of the new
// item.
TEST_F(ShapeStyle, TrimPathsAndRepeaterGoIntoTheFirstGeometryGroup) {
  Value layer =
      J(R"({"ty":4,"shapes":[{"ty":"gr","it":[{"ty":"fl"}]},{"ty":"gr","it":[{"ty":"gr","it":[
      {"ty":"sh"},{"ty":"el"},{"ty":"fl"},{"ty":"tr"}]}]}]})");
  auto trim = insertTrimPaths(layer);
  ASSERT_TRUE(trim);
  EXPECT_EQ(trim->prefix, "shapes.1.it.0.it.2");
  EXPECT_EQ(trim->layer["shapes"][1]["it"][0]["it"][2]["ty"].as_string(), "tm");
  auto repeater = insertRepeater(layer);
  ASSERT_TRUE(repeater);
  EXPECT_EQ(repeater->prefix,
            "shapes.1.it.0.it.3");  // after the style that follows the geometry, before tr
  EXPECT_EQ(repeater->layer["shapes"][1]["it"][0]["it"][4]["ty"].as_string(), "tr");
  // Without geometry in any group there is no place to insert, and the result is empty.
  EXPECT_FALSE(insertTrimPaths(J(R"({"ty":4,"shapes":[{"ty":"gr","it":[{"ty":"fl"}]}]})")));
}

TEST_F(ShapeStyle, NestedGroupTransforms) {
  Value layer = J(R"({"ty":4,"shapes":[{"ty":"gr","it":[{"ty":"gr","it":[{"ty":"el"}]},
      {"ty":"tr","p":{"a":0,"k":[3,4]},"s":{"a":0,"k":[50,60]},"r":{"a":0,"k":7},"o":{"a":0,"k":80}}]}]})");
  auto outer = readGroupTransform(layer, {0});
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->p, (std::vector<double>{3, 4}));
  EXPECT_EQ(outer->r, 7);
  // Each index steps into the item list of the group before it, so {0, 0} is shapes.0.it.0. That
  // group has no transform item, and reading it gives a default scale of 100 instead of failing.
  auto inner = readGroupTransform(layer, {0, 0});
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->s, (std::vector<double>{100, 100}));
  // The write adds the missing transform at the end of the group, after the ellipse, hence index 1
  // below. Fields that the caller does not pass, a, sk and sa, are filled with zeros.
  auto written = writeGroupTransform(layer, {0, 0}, {{1, 2}, {100, 100}, 45, 100});
  ASSERT_TRUE(written);
  const Value& tr = (*written)["shapes"][0]["it"][0]["it"][1];
  EXPECT_EQ(
      compact(tr),
      R"({"ty":"tr","a":{"a":0,"k":[0,0]},"sk":{"a":0,"k":0},"sa":{"a":0,"k":0},"p":{"a":0,"k":[1,2]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":45},"o":{"a":0,"k":100}})");
  EXPECT_FALSE(readGroupTransform(layer, {0, 0, 0}));  // an ellipse is not a group
  EXPECT_FALSE(readGroupTransform(layer, {5}));
}

}  // namespace
}  // namespace qm::model
