/*
 * Exercises operations that restructure the layer list or a whole layer: duplicate, split,
 * precompose, expand, group, ungroup and shift in time. Each case parses a small composition, runs
 * the operation and compares ids, order and fields of the returned value, while the parsed input
 * stays usable for further calls. An operation that cannot keep the result correct returns nothing
 * instead of a partial change. New ids must not collide with ids in use, and references such as
 * parent and tp must follow when ids change.
 */
#include "engine/model/layer_ops.h"

#include "engine/model/tests/model_test_support.h"

namespace qm::model {
namespace {

using testing::compact;
using testing::J;

// The expected names and error messages are translated texts, so these cases need the English
// table installed.
class LayerOps : public testing::EnglishCatalogue {};

// Keeps the list order, so comparing the result checks the stacking as well as the ids.
std::vector<double> idsOf(const Value& comp) {
  std::vector<double> out;
  for (const Value& l : comp["layers"].items()) out.push_back(l["ind"].as_number());
  return out;
}

// The copy is shifted by 12 in x and y, and z stays. On an animated position both s and e of each
// key take the shift, so [5,5,0] becomes [17,17,0] and the motion keeps its shape. An empty name
// gets a fallback before the suffix is added.
TEST_F(LayerOps, DuplicateRenamesAndOffsetsEveryPositionKey) {
  Value layer = J(
      R"({"ind":1,"nm":"","ks":{"p":{"a":1,"k":[{"t":0,"s":[0,0,0],"e":[5,5,0]},{"t":9,"s":[5,5,0]}]}}})");
  Value copy = duplicateLayerRecord(layer, 9);
  EXPECT_EQ(copy["ind"].as_number(), 9);
  EXPECT_EQ(copy["nm"].as_string(), "Layers duplicate");
  EXPECT_EQ(compact(copy["ks"]["p"]["k"]),
            R"([{"t":0,"s":[12,12,0],"e":[17,17,0]},{"t":9,"s":[17,17,0]}])");
  Value plain = duplicateLayerRecord(J(R"({"ind":1,"nm":"Box","ks":{"p":{"a":0,"k":[1,2]}}})"), 2);
  EXPECT_EQ(plain["nm"].as_string(), "Box duplicate");
  EXPECT_EQ(compact(plain["ks"]["p"]["k"]), "[13,14]");
}

TEST_F(LayerOps, SplitInsertsTheLaterHalfAbove) {
  Value comp = J(
      R"({"layers":[{"ind":4,"ty":4,"ip":0,"op":60},{"ind":2,"ty":3,"ip":0,"op":60},{"ind":1,"ty":4,"ip":0,"op":60,"parent":2}]})");
  // The later half takes the next free id, 4 + 1 = 5, and is placed in front of the original. The
  // original now ends at frame 20, where the new layer begins.
  auto split = splitLayerAt(comp, 4, 20);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->layerId, 5);
  EXPECT_EQ(idsOf(split->comp), (std::vector<double>{5, 4, 2, 1}));
  EXPECT_EQ(split->comp["layers"][0]["ip"].as_number(), 20);
  EXPECT_EQ(split->comp["layers"][1]["op"].as_number(), 20);
  EXPECT_FALSE(splitLayerAt(comp, 4, 0));   // at ip
  EXPECT_FALSE(splitLayerAt(comp, 4, 60));  // at op
  EXPECT_FALSE(splitLayerAt(comp, 2, 20));  // a null layer
  EXPECT_FALSE(splitLayerAt(comp, 9, 20));
  Value parent = J(
      R"({"layers":[{"ind":1,"ty":4,"ip":0,"op":60},{"ind":2,"ty":4,"ip":0,"op":60,"parent":1}]})");
  EXPECT_FALSE(splitLayerAt(parent, 1, 20));  // a parent
}

TEST_F(LayerOps, PrecomposeTakesDescendantsAndRefusesOrphanedChildren) {
  Value comp = J(R"({"layers":[{"ind":1,"ty":4,"ip":5,"op":20},{"ind":2,"ty":3,"ip":0,"op":30},
                               {"ind":3,"ty":4,"parent":2,"ip":2,"op":40}],"assets":[{"id":"comp_0","layers":[]}]})");
  // Layer 3 hangs on layer 2, which is not selected, so moving it alone into an asset would cut
  // the parent link.
  PrecomposeResult child = precomposeLayers(comp, {3});
  EXPECT_FALSE(child.comp);
  EXPECT_EQ(child.error, "Selected layers include a parent outside the selection");
  // An id that matches no layer leaves the selection empty.
  EXPECT_EQ(precomposeLayers(comp, {9}).error, "Please select the layers to precompose");
  // Selecting the parent 2 brings its child 3 along. The asset id steps past the existing comp_0,
  // and the new layer takes id 4 and the place of the two layers. Its range covers both: 0..30 and
  // 2..40 give 0..40.
  PrecomposeResult r = precomposeLayers(comp, {2});
  ASSERT_TRUE(r.comp);
  EXPECT_EQ(r.assetId, "comp_1");
  EXPECT_EQ(r.layerId, 4);
  EXPECT_EQ(idsOf(*r.comp), (std::vector<double>{1, 4}));
  const Value& layer = (*r.comp)["layers"][1];
  // The comparison is on serialized text, so the order of the fields is checked too.
  EXPECT_EQ(
      compact(layer),
      R"({"ddd":0,"ind":4,"ty":0,"nm":"comp_1","refId":"comp_1","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
      R"("p":{"a":0,"k":[0,0,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"ip":0,"op":40,"st":0,"bm":0})");
  const Value& asset = (*r.comp)["assets"][1];
  EXPECT_EQ(asset["id"].as_string(), "comp_1");
  EXPECT_EQ(compact(asset["layers"]),
            compact(comp["layers"].erase(std::size_t{0})));  // unchanged, in order
}

// Builds a composition whose layer 2 shows comp_0 with position [100,100], scale 200, rotation 90,
// opacity 50 and range 10..50. The text in preExtra is spliced in after that layer's ks, so it
// must be empty or begin with a comma. The transform of inner layer 1 comes from innerKs. Inner
// layer 2 is a child of layer 1 and also names it in tp, which lets a case check both references.
Value expandFixture(
    const char* preExtra,
    const char* innerKs =
        R"({"p":{"a":0,"k":[10,0,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[50,100,100]},"r":{"a":0,"k":10},"o":{"a":0,"k":50}})") {
  std::string text =
      std::string(
          R"({"layers":[{"ind":1,"ty":4,"ip":0,"op":60},{"ind":2,"ty":0,"refId":"comp_0","ip":10,"op":50,"st":0,)") +
      R"("ks":{"p":{"a":0,"k":[100,100,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[200,200,100]},"r":{"a":0,"k":90},"o":{"a":0,"k":50}})" +
      preExtra + R"(}],"assets":[{"id":"comp_0","layers":[{"ind":1,"ty":4,"ip":0,"op":30,"ks":)" +
      innerKs +
      R"(},{"ind":2,"ty":4,"parent":1,"tt":1,"tp":1,"ip":0,"op":60,"ks":{}},{"ind":3,"ty":4,"ip":55,"op":80,"ks":{"p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0}}}]}]})";
  return J(text);
}

// The surviving inner layers take the place of the precomposition. Ids 1 and 2 are in use outside,
// so inner 1 and 2 become 3 and 4.
TEST_F(LayerOps, ExpandMapsInnerLayersIntoTheOuterComposition) {
  auto expanded = expandPrecomp(expandFixture(""), 2);
  ASSERT_TRUE(expanded);
  // Layer 3 (55..80) lies outside 10..50 and disappears.
  EXPECT_EQ(idsOf(*expanded), (std::vector<double>{1, 3, 4}));
  const Value& top = (*expanded)["layers"][1];
  auto p = numbersOf(top["ks"]["p"]["k"]);
  EXPECT_NEAR(p[0], 100, 1e-9);  // 100 + 2 * R(90) * (10, 0)
  EXPECT_NEAR(p[1], 120, 1e-9);
  // Rotations add up: 90 + 10 = 100. Scale and opacity multiply as percentages: 200% of [50,100]
  // is [100,200], and 50% of 50 is 25.
  EXPECT_EQ(top["ks"]["r"]["k"].as_number(), 100);
  EXPECT_EQ(compact(top["ks"]["s"]["k"]), "[100,200,100]");
  EXPECT_EQ(top["ks"]["o"]["k"].as_number(), 25);
  // Inner ranges are cut to the precomposition's 10..50, so 0..30 becomes 10..30. The child's end
  // at 60 is cut to 50 in the same way.
  EXPECT_EQ(top["ip"].as_number(), 10);
  EXPECT_EQ(top["op"].as_number(), 30);
  const Value& child = (*expanded)["layers"][2];
  EXPECT_EQ(child["parent"].as_number(), 3);  // remapped
  EXPECT_EQ(child["tp"].as_number(), 3);
  EXPECT_EQ(compact(child["ks"]), "{}");  // children keep their own transform
  EXPECT_EQ(child["op"].as_number(), 50);
}

// The extras add an effect, a mask, time remapping and a time stretch in turn. Each alone is
// enough for a refusal.
TEST_F(LayerOps, ExpandRefusesWhatCannotBeDissolved) {
  const char* refused[] = {
      R"(,"ef":[{"ty":29}])",
      R"(,"masksProperties":[{}],"hasMask":true)",
      R"(,"tm":{"a":0,"k":0})",
      R"(,"sr":2)",
  };
  for (const char* extra : refused) EXPECT_FALSE(expandPrecomp(expandFixture(extra), 2)) << extra;
  // Unequal x and y scale around the rotated inner layer would give a shear, which position,
  // rotation and scale cannot express.
  Value nonUniform =
      expandFixture("").set_in({"layers", 1, "ks", "s", "k"}, numberList({100, 50, 100}));
  EXPECT_FALSE(expandPrecomp(nonUniform, 2));
  // An animated position on an inner layer is refused, even with a single key.
  EXPECT_FALSE(expandPrecomp(
      expandFixture(
          "",
          R"({"p":{"a":1,"k":[{"t":0,"s":[0,0]}]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0}})"),
      2));
  EXPECT_FALSE(expandPrecomp(expandFixture(""), 1));  // not a precomposition
}

// The start time 5 moves the inner range 0..30 to 5..35. The end 35 is below the outer op of 50,
// so it is not cut.
TEST_F(LayerOps, ExpandShiftsByTheStartTime) {
  Value doc = expandFixture("").set_in({"layers", 1, "st"}, 5);
  auto expanded = expandPrecomp(doc, 2);
  ASSERT_TRUE(expanded);
  EXPECT_EQ((*expanded)["layers"][1]["op"].as_number(), 35);
}

TEST_F(LayerOps, GroupAndUngroupRoundTrip) {
  Value comp = J(
      R"({"layers":[{"ind":1,"ty":4,"ip":0,"op":30,"ks":{"p":{"a":0,"k":[10,0,0]},"r":{"a":0,"k":0},"s":{"a":0,"k":[100,100,100]}}},
                               {"ind":2,"ty":4,"ip":5,"op":60,"ks":{"p":{"a":1,"k":[{"t":0,"s":[0,10,0],"to":[1,0,0],"ti":[0,0,0]},{"t":9,"s":[5,5,0]}]},"r":{"a":0,"k":0},"s":{"a":0,"k":[100,100,100]}}},
                               {"ind":3,"ty":4,"parent":9,"ip":0,"op":60,"ks":{}}]})");
  EXPECT_FALSE(groupLayers(comp, {1, 3}));  // different parents
  // The ids are passed as 2, 1, but the children keep their list order below the new group.
  auto grouped = groupLayers(comp, {2, 1}, {50, 50});
  ASSERT_TRUE(grouped);
  // Layer 3 points at a parent 9 that is not there: the group must not take that id,
  // or it would silently become layer 3's parent.
  EXPECT_EQ(grouped->groupId, 10);
  EXPECT_EQ(idsOf(grouped->comp), (std::vector<double>{10, 1, 2, 3}));
  const Value& group = grouped->comp["layers"][0];
  EXPECT_EQ(group["nm"].as_string(), "Group 10");
  EXPECT_EQ(group["ty"].as_number(), 3);
  // Position and anchor both hold the pivot [50,50] and cancel out, so adding the group does not
  // move its children.
  EXPECT_EQ(compact(group["ks"]["p"]["k"]), "[50,50,0]");
  EXPECT_EQ(compact(group["ks"]["a"]["k"]), "[50,50,0]");
  // The group spans its children: 0..30 and 5..60 give 0..60.
  EXPECT_EQ(group["ip"].as_number(), 0);
  EXPECT_EQ(group["op"].as_number(), 60);
  EXPECT_EQ(grouped->comp["layers"][1]["parent"].as_number(), 10);

  // Rotate and scale the group, then ungroup: the children take over the transform.
  Value turned = grouped->comp.set_in({"layers", 0, "ks", "r", "k"}, 90)
                     .set_in({"layers", 0, "ks", "s", "k"}, numberList({200, 200, 100}));
  auto ungrouped = ungroupLayer(turned, 10);
  ASSERT_TRUE(ungrouped);
  EXPECT_EQ(idsOf(*ungrouped), (std::vector<double>{1, 2, 3}));
  const Value& first = (*ungrouped)["layers"][0];
  // The field must be gone altogether, as it was before grouping.
  EXPECT_FALSE(first.contains("parent"));
  auto p = numbersOf(first["ks"]["p"]["k"]);
  // The quarter turn takes (-40, -50) to (50, -40). Doubled and added to the pivot, this gives
  // (150, -30).
  EXPECT_NEAR(p[0], 150, 1e-9);  // 50 + 2 * R(90) * (10 - 50, 0 - 50)
  EXPECT_NEAR(p[1], -30, 1e-9);
  EXPECT_EQ(first["ks"]["r"]["k"].as_number(), 90);
  EXPECT_EQ(compact(first["ks"]["s"]["k"]), "[200,200,100]");
  const Value& key = (*ungrouped)["layers"][1]["ks"]["p"]["k"][0];
  auto to = numbersOf(key["to"]);
  // The tangent [1,0] turns to [0,1] and doubles to [0,2]. The pivot must not be added, since a
  // tangent is relative to its key.
  EXPECT_NEAR(to[0], 0, 1e-9);  // tangents rotate and scale without moving
  EXPECT_NEAR(to[1], 2, 1e-9);
  EXPECT_FALSE(ungroupLayer(turned, 1));  // not a null
}

// The position of layer 3 carries an expression, so the group's transform cannot be worked into
// it. Layer 2 alone would be fine, but a partial result would leave layer 3 without its group, so
// the whole call returns nothing. With layer 3 erased the same call succeeds.
TEST_F(LayerOps, UngroupFailsAsAWholeOnAnExpression) {
  Value comp = J(
      R"({"layers":[{"ind":1,"ty":3,"ks":{"p":{"a":0,"k":[0,0,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]},"r":{"a":0,"k":0}}},
      {"ind":2,"ty":4,"parent":1,"ks":{"p":{"a":0,"k":[1,1,0]},"r":{"a":0,"k":0},"s":{"a":0,"k":[100,100,100]}}},
      {"ind":3,"ty":4,"parent":1,"ks":{"p":{"a":0,"k":[1,1,0],"x":"wiggle"},"r":{"a":0,"k":0},"s":{"a":0,"k":[100,100,100]}}}]})");
  EXPECT_FALSE(ungroupLayer(comp, 1));
  EXPECT_TRUE(ungroupLayer(comp.set("layers", comp["layers"].erase(std::size_t{2})), 1));
  EXPECT_FALSE(
      ungroupLayer(comp.set("layers", Value::array({comp["layers"][0]})), 1));  // no children
}

// Keys are found in the transform, in the time remapping and in nested effect values, and each
// time grows by 4. The name holds something that looks like a key list, to show that the shift
// does not search every field.
TEST_F(LayerOps, ShiftTimeMovesKeysStartAndRange) {
  Value layer = J(R"({"ind":1,"ty":0,"ip":0,"op":10,"st":2,
      "ks":{"o":{"a":1,"k":[{"t":0,"s":[0]},{"t":5,"s":[100]}]},"p":{"a":0,"k":[0,0]}},
      "tm":{"a":1,"k":[{"t":1,"s":[0]}]},"ef":[{"ef":[{"v":{"a":1,"k":[{"t":3,"s":[1]}]}}]}],"nm":{"k":[{"t":1}]}})");
  ShiftedLayer shifted = shiftLayerTime(layer, 4);
  EXPECT_TRUE(shifted.movedKeys);
  EXPECT_EQ(shifted.layer["ks"]["o"]["k"][1]["t"].as_number(), 9);
  EXPECT_EQ(shifted.layer["tm"]["k"][0]["t"].as_number(), 5);
  EXPECT_EQ(shifted.layer["ef"][0]["ef"][0]["v"]["k"][0]["t"].as_number(), 7);
  EXPECT_EQ(shifted.layer["st"].as_number(), 6);
  EXPECT_EQ(shifted.layer["ip"].as_number(), 4);
  EXPECT_EQ(shifted.layer["op"].as_number(), 14);
  EXPECT_TRUE(shifted.layer["nm"].identical(layer["nm"]));  // only the listed fields
  // A layer without keys reports that none were moved.
  ShiftedLayer still = shiftLayerTime(J(R"({"ind":1,"ty":4,"ip":0,"op":10,"st":0})"), 3);
  EXPECT_FALSE(still.movedKeys);
  EXPECT_EQ(still.layer["st"].as_number(), 0);  // only precompositions move their start
}

}  // namespace
}  // namespace qm::model
