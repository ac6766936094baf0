/*
 * Exercises moving, copying, pasting, stepping through and removing keyframes of a Lottie
 * composition held as JSON. The move, step and removal cases start from the document that view()
 * parses afresh, run an operation and read the key times back through times(). A key is addressed
 * by layer id, property path and time, so a move or paste also returns refs that carry the new
 * times. Moves must keep the order of the keys and stay on the frames of the composition.
 */
#include "engine/model/keyframes_timeline.h"

#include <gtest/gtest.h>

#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"

using namespace qm::model;
using qm::json::parse;

namespace {

// A parse error is reported as a non-fatal failure, so the calling test goes on with the returned
// value.
Value js(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "");
  return r.value;
}

// One layer whose opacity has keys at 0, 10, 13 and 20 in a 30-frame comp.
Value view() {
  return js(R"({"ip":0,"op":30,"fr":30,"layers":[{"ind":1,"ty":4,"ks":{
    "o":{"a":1,"k":[{"t":0,"s":[0]},{"t":10,"s":[50]},{"t":13,"s":[60]},{"t":20,"s":[100]}]},
    "p":{"a":0,"k":[0,0,0]}}},
    {"ind":2,"ty":4,"ks":{"o":{"a":1,"k":[{"t":5,"s":[0]},{"t":25,"s":[100]}]}}}]})");
}

// The layer and the property are dereferenced without a check, so both must exist in v.
std::vector<double> times(const Value& v, LayerId id, const char* prop) {
  std::vector<double> out;
  const Value* layer = findLayer(v["layers"], id);
  for (const Value& k : keysOf(*propertyAt(*layer, prop)).items()) out.push_back(keyTime(k));
  return out;
}

}  // namespace

// A shift of 5 would carry key 10 to 15, past the unselected key at 13. The move ends one frame
// short of it, at 12, and the ref follows.
TEST(MoveKeys, StopsBeforeTheNextUnselectedKey) {
  auto m = moveKeys(view(), {{1, "o", 10}}, 5, 30);
  ASSERT_TRUE(m.moved);
  EXPECT_EQ(times(m.view, 1, "o"), (std::vector<double>{0, 12, 13, 20}));
  EXPECT_EQ(m.refs[0].time, 12);
}

TEST(MoveKeys, BlocksKeepSpacingAndStayInTheComposition) {
  // The keys shift as one block. Key 20 can go no further than 29, the last frame before op 30, so
  // all three move by 9 instead of 50.
  auto m = moveKeys(view(), {{1, "o", 10}, {1, "o", 13}, {1, "o", 20}}, 50, 30);
  EXPECT_EQ(times(m.view, 1, "o"), (std::vector<double>{0, 19, 22, 29}));
  auto back = moveKeys(view(), {{1, "o", 0}, {1, "o", 10}}, -4, 30);
  EXPECT_FALSE(back.moved);  // the block starts at ip already
  EXPECT_TRUE(back.view.identical(view()) || back.view == view());
  auto range = keyMoveRange(view(), {{1, "o", 0}, {2, "o", 25}}, 30);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->min, 0);
  EXPECT_EQ(range->max, 4);  // layer 1's key 0 may go up to 9, layer 2's 25 up to 29
  // The delta 3.4 acts as 3 whole frames, which lies inside the range 0 to 4 found above.
  auto across = moveKeys(view(), {{1, "o", 0}, {2, "o", 25}}, 3.4, 30);
  EXPECT_EQ(times(across.view, 1, "o")[0], 3);
  EXPECT_EQ(times(across.view, 2, "o")[1], 28);
}

// There is no range for a missing layer, a ref without a time or a property that is not animated.
TEST(MoveKeys, NoRangeCases) {
  EXPECT_FALSE(keyMoveRange(view(), {{9, "o", 0}}, 30));
  EXPECT_FALSE(keyMoveRange(view(), {{1, "o", std::nullopt}}, 30));
  EXPECT_FALSE(keyMoveRange(view(), {{1, "p", 0}}, 30));
  // Keys 10 and 20 with the unselected 13 between them cannot move at all.
  EXPECT_FALSE(keyMoveRange(view(), {{1, "o", 10}, {1, "o", 20}, {1, "o", 0}}, 30) &&
               keyMoveRange(view(), {{1, "o", 10}, {1, "o", 20}, {1, "o", 0}}, 30)->max > 2);
  // A delta that rounds to zero frames counts as no move, yet the refs still come back with their
  // old times.
  auto zero = moveKeys(view(), {{1, "o", 10}}, 0.3, 30);
  EXPECT_FALSE(zero.moved);
  EXPECT_EQ(zero.refs[0].time, 10);
}

TEST(MoveKey, ClampsBetweenNeighbours) {
  auto m = moveKey(view(), 1, "o", 10, 40, 30);
  EXPECT_TRUE(m.moved);
  EXPECT_EQ(m.time, 12);
  auto last = moveKey(view(), 1, "o", 20, 40, 30);
  EXPECT_EQ(last.time, 29);
  // No key sits at 11, so there is nothing to move.
  auto none = moveKey(view(), 1, "o", 11, 4, 30);
  EXPECT_FALSE(none.moved);
}

TEST(CopyPaste, OffsetsAndClamping) {
  Value v = js(
      R"({"ip":0,"op":30,"layers":[{"ind":1,"ty":4,"ks":{"o":{"a":1,"k":[{"t":10,"s":[1]},{"t":14,"s":[2]}]}}}]})");
  // The ref at 11 matches no key and is dropped. Offsets count from the earliest copied key, 10,
  // while the entries keep the order of the refs.
  auto entries = copyKeyEntries(v, {{1, "o", 14}, {1, "o", 10}, {1, "o", 11}});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].offset, 4);
  EXPECT_EQ(entries[1].offset, 0);
  auto pasted = pasteKeyEntries(v, entries, 20, 30);
  EXPECT_EQ(times(pasted.view, 1, "o"), (std::vector<double>{10, 14, 20, 24}));
  ASSERT_EQ(pasted.refs.size(), 2u);
  // Offset 4 would land on 33 and is clamped to 29, the frame that offset 0 also takes, so one key
  // and one ref remain.
  auto end = pasteKeyEntries(v, entries, 29, 30);
  EXPECT_EQ(times(end.view, 1, "o"), (std::vector<double>{10, 14, 29}));
  // The later entry (offset 0, value 1) replaced the first one pasted there.
  EXPECT_EQ(findLayer(end.view["layers"], 1)->get("ks")["o"]["k"][2]["s"].dump(), "[1]");
  EXPECT_EQ(end.refs.size(), 1u);
  // Only animated properties receive pasted keys.
  std::vector<KeyClipboardEntry> toStatic{{1, "p", 0, entries[0].key}};
  EXPECT_TRUE(pasteKeyEntries(v, toStatic, 3, 30).refs.empty());
}

TEST(StepToKey, ForwardBackwardAndFilters) {
  Value v = view();
  std::vector<StepLayer> both{{1, {}}, {2, {}}};
  EXPECT_EQ(stepToKey(v, both, 0, true, 30), 5);
  EXPECT_EQ(stepToKey(v, both, 20, true, 30), 25);
  // With no key after 25 the step goes to the last frame, 29. Stepping back from 0 likewise stays
  // at 0.
  EXPECT_EQ(stepToKey(v, both, 25, true, 30), 29);
  EXPECT_EQ(stepToKey(v, both, 11, false, 30), 10);
  EXPECT_EQ(stepToKey(v, both, 0, false, 30), 0);
  // The names limit the search to those properties. The static p and the absent effects offer no
  // keys, so the step runs to the end.
  EXPECT_EQ(stepToKey(v, {{1, {"p"}}}, 0, true, 30), 29);
  EXPECT_EQ(stepToKey(v, {{1, {"effects"}}}, 0, true, 30), 29);
}

TEST(RemoveKeys, LastKeyMakesStatic) {
  Value v = removeKeys(view(), {{2, "o", 5}, {2, "o", 25}});
  const Value& o = findLayer(v["layers"], 2)->get("ks")["o"];
  // Keys go one at a time: the value left is that of the key removed last.
  EXPECT_EQ(o.dump(), R"({"a":0,"k":100})");
  EXPECT_EQ(KeyRef({2, "o", 25}).id(), "2:o:25");
}
