/*
 * Exercises the links between a layer and the matte layer that masks it. The target holds the mode
 * in tt and may name its source by id in tp, the source is marked with td, and without tp the
 * source is the layer directly above. That implicit link depends on the order of the list, so
 * deleting or moving layers needs a repair that compares the list before and after.
 */
#include "engine/model/mattes.h"

#include "engine/model/tests/model_test_support.h"

namespace qm::model {
namespace {

using testing::compact;
using testing::J;

// Gives one entry per layer in list order, such as 3 tt1 tp2, so a single string comparison covers
// the order and the matte fields.
std::string mattesOf(const Value& layers) {
  std::string out;
  for (const Value& l : layers.items()) {
    out += std::to_string(static_cast<int>(l["ind"].as_number()));
    if (l.contains("tt")) out += " tt" + compact(l["tt"]);
    if (l.contains("tp")) out += " tp" + compact(l["tp"]);
    if (l.contains("td")) out += " td";
    out += ";";
  }
  return out;
}

// Layer 3 names layer 1 although layer 2 is directly above it, so tp wins over position. A tp that
// matches no layer gives null and does not fall back to the layer above.
TEST(Mattes, SourceIsTheNamedLayerElseTheOneAbove) {
  Value comp = J(
      R"({"layers":[{"ind":1,"ty":4},{"ind":2,"ty":4,"tt":1},{"ind":3,"ty":4,"tt":2,"tp":1},{"ind":4,"ty":4,"tp":1}]})");
  EXPECT_EQ((*matteSourceOf(comp, 2))["ind"].as_number(), 1);
  EXPECT_EQ((*matteSourceOf(comp, 3))["ind"].as_number(), 1);
  EXPECT_EQ(matteSourceOf(comp, 4), nullptr);                                   // no tt
  EXPECT_EQ(matteSourceOf(J(R"({"layers":[{"ind":1,"tt":1}]})"), 1), nullptr);  // first layer
  EXPECT_EQ(matteSourceOf(J(R"({"layers":[{"ind":1},{"ind":2,"tt":1,"tp":9}]})"), 2), nullptr);
}

TEST(Mattes, SourceRules) {
  Value layers = J(R"([{"ind":1,"ty":3},{"ind":2,"ty":4,"hd":true},{"ind":3,"ty":4,"tt":1,"tp":4},
                      {"ind":4,"ty":4,"tt":1,"tp":3},{"ind":5,"ty":2},{"ind":6,"ty":4}])");
  // Both numbers are list indexes and not ids: the target at index 5 is the layer with id 6.
  EXPECT_FALSE(canBeMatteSource(layers, 5, 0));  // a null cannot mask
  EXPECT_FALSE(canBeMatteSource(layers, 5, 1));  // hidden
  EXPECT_FALSE(canBeMatteSource(layers, 5, 5));  // itself
  EXPECT_FALSE(canBeMatteSource(layers, 5, 2));  // 3 -> 4 -> 3 loops
  EXPECT_FALSE(canBeMatteSource(layers, 2, 3));  // 4's source is 3 itself
  EXPECT_TRUE(canBeMatteSource(layers, 5, 4));
}

// Layer 3 is masked by 7 and itself masks 9, so the three form one chain named after its smallest
// id, 3. Members and sources keep the list order.
TEST(Mattes, GroupsJoinChainsUnderTheSmallestId) {
  Value layers = J(
      R"([{"ind":7,"ty":4},{"ind":3,"ty":4,"tt":1},{"ind":9,"ty":4,"tt":1},{"ind":2,"ty":4},{"ind":5,"ty":4,"tt":1,"tp":2}])");
  std::vector<MatteGroup> groups = matteGroups(layers);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].id, 3);
  EXPECT_EQ(groups[0].members, (std::vector<LayerId>{7, 3, 9}));
  EXPECT_EQ(groups[0].sources, (std::vector<LayerId>{7, 3}));
  EXPECT_EQ(groups[1].id, 2);
  EXPECT_EQ(groups[1].members, (std::vector<LayerId>{2, 5}));
}

TEST(SetTrackMatte, SetsPinsAndClears) {
  Value comp = J(R"({"layers":[{"ind":1,"ty":4},{"ind":2,"ty":4},{"ind":3,"ty":4}]})");
  // The source found by position is written out as tp 2, so a later reorder cannot change it.
  auto set = setTrackMatte(comp, 3, 1);  // implicit source: the layer above
  ASSERT_TRUE(set);
  EXPECT_EQ(mattesOf((*set)["layers"]), "1;2 td;3 tt1 tp2;");
  // Switching the source to layer 1 also moves the td mark there, as layer 2 masks nothing any
  // more.
  auto moved = setTrackMatte(*set, 3, 3, 1);
  ASSERT_TRUE(moved);
  EXPECT_EQ(mattesOf((*moved)["layers"]), "1 td;2;3 tt3 tp1;");
  // Mode 0 clears the matte on the target and the mark on its source.
  auto cleared = setTrackMatte(*moved, 3, 0);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(mattesOf((*cleared)["layers"]), "1;2;3;");
  EXPECT_FALSE(setTrackMatte(comp, 3, 5));
  EXPECT_FALSE(setTrackMatte(comp, 1, 1));     // nothing above the first layer
  EXPECT_FALSE(setTrackMatte(comp, 3, 1, 3));  // itself
  EXPECT_FALSE(setTrackMatte(comp, 9, 1));
}

TEST(RepairMattes, RemovedSourceDropsTheMatteAndMovedTargetPinsIt) {
  // Layer 2 has no tp, so only this earlier order tells that layer 1 was its source.
  Value before = J(R"([{"ind":1,"ty":4,"td":1},{"ind":2,"ty":4,"tt":1},{"ind":3,"ty":4}])");
  // The source is deleted: the matte goes.
  Value deleted = J(R"([{"ind":2,"ty":4,"tt":1},{"ind":3,"ty":4}])");
  EXPECT_EQ(mattesOf(repairMattes(before, deleted)), "2;3;");
  // The target moves below layer 3: it keeps its source by id.
  Value moved = J(R"([{"ind":1,"ty":4,"td":1},{"ind":3,"ty":4},{"ind":2,"ty":4,"tt":1}])");
  // Without the pin, layer 3 would now mask layer 2, being directly above it.
  EXPECT_EQ(mattesOf(repairMattes(before, moved)), "1 td;3;2 tt1 tp1;");
  // Nothing changed: nothing to do.
  EXPECT_EQ(mattesOf(repairMattes(before, before)), "1 td;2 tt1;3;");
  // The target is deleted: its source no longer masks anything.
  Value targetGone = J(R"([{"ind":1,"ty":4,"td":1},{"ind":3,"ty":4}])");
  EXPECT_EQ(mattesOf(repairMattes(before, targetGone)), "1;3;");
}

}  // namespace
}  // namespace qm::model
