/*
 * Checks the evaluation and editing of keyframed properties stored as JSON. Edits return a new
 * value and leave their input alone, so a test can sample or dump both and compare them. A
 * segment's easing handles, hold flag and end value live on the key that starts it, which is why
 * many edits at one key also change the key before it. Edits with nothing to do must return a
 * value identical to their input.
 */
#include "engine/model/keyframes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qm::model;
using qm::json::parse;

namespace {

// A parse error is recorded without stopping the test, which goes on with whatever value the
// parser returned.
Value js(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "");
  return r.value;
}

// The checked at() throws when the property has too few dimensions instead of reading past the
// end.
double at(const Value& prop, double frame, std::size_t dim = 0) {
  return valueAtFrame(prop, frame).at(dim);
}

// Keys at 0 (value 0) and 10 (value 100), linear.
Value linear() {
  return js(
      R"({"a":1,"k":[{"t":0,"s":[0],"o":{"x":[0],"y":[0]},"i":{"x":[1],"y":[1]}},{"t":10,"s":[100]}]})");
}

}  // namespace

TEST(ValueAtFrame, StaticAndMissing) {
  // A missing property and an empty key list both read as a single 0, so the result is not an
  // empty vector.
  EXPECT_EQ(valueAtFrame(Value(), 3), std::vector<double>{0});
  EXPECT_EQ(valueAtFrame(js(R"({"a":0,"k":5})"), 3), std::vector<double>{5});
  EXPECT_EQ(valueAtFrame(js(R"({"a":0,"k":[1,2,3]})"), 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(valueAtFrame(js(R"({"a":1,"k":[]})"), 3), std::vector<double>{0});
  // A k that is not a list of key objects is read as a static value.
  EXPECT_EQ(valueAtFrame(js(R"({"a":1,"k":[4,5]})"), 3), (std::vector<double>{4, 5}));
  Value stat = js(R"({"a":0,"k":[1,2]})");
  EXPECT_TRUE(valueAtFrameJson(stat, 0).identical(stat["k"]));
}

TEST(ValueAtFrame, LinearSegmentAndEnds) {
  struct Case {
    double frame, value;
  };
  // Frames -3 and 12 lie outside the keys and take the nearest key's value instead of
  // extrapolating to -30 and 120.
  for (Case c :
       {Case{5, 50}, Case{-3, 0}, Case{12, 100}, Case{0, 0}, Case{10, 100}, Case{2.5, 25}}) {
    EXPECT_NEAR(at(linear(), c.frame), c.value, 1e-4) << c.frame;
  }
}

TEST(ValueAtFrame, EaseInOutPreset) {
  Value p = linear();
  // set() returns a changed copy, so the new key must be put back into the list and the list into
  // p. The index is typed because a literal 0 is also a null pointer constant and could match a
  // string key.
  p = p.set("k", p["k"].set(std::size_t{0},
                            applyPresetToKey(p["k"][std::size_t{0}], 1, EasingPreset::EaseInOut)));
  EXPECT_NEAR(at(p, 5), 50, 1e-3);
  // Linear motion would give 20 here and 80 at frame 8; easing lags at first and leads later.
  EXPECT_LT(at(p, 2), 20);
  EXPECT_GT(at(p, 8), 80);
}

TEST(ValueAtFrame, HoldKey) {
  Value p = js(R"({"a":1,"k":[{"t":0,"s":[0],"h":1},{"t":10,"s":[100]}]})");
  // A hold has no ramp at its end: 9.999 still gives 0, and the jump comes exactly at frame 10.
  EXPECT_EQ(at(p, 9), 0);
  EXPECT_EQ(at(p, 9.999), 0);
  EXPECT_EQ(at(p, 10), 100);
}

TEST(ValueAtFrame, EndValueAndPerDimensionEasing) {
  // `e` wins over the next key's start; handles per dimension; a missing end
  // component keeps the start.
  Value p = js(R"({"a":1,"k":[{"t":0,"s":[0,0,7],"e":[10,20],
      "o":{"x":[0,0.42],"y":[0,0]},"i":{"x":[1,1],"y":[1,1]}},{"t":10,"s":[99,99,99]}]})");
  auto v = valueAtFrame(p, 5);
  ASSERT_EQ(v.size(), 3u);
  // Halfway, the linear first dimension reaches 5 of 10, while the second eases in and stays under
  // half of 20. The third has no entry in e, so it keeps 7 and ignores the next key's 99.
  EXPECT_NEAR(v[0], 5, 1e-4);
  EXPECT_LT(v[1], 10);
  EXPECT_EQ(v[2], 7);
}

TEST(ValueAtFrame, HandleFallbacks) {
  // Plain numbers and short lists for handles; no handles at all is linear.
  Value key = js(R"({"t":0,"s":[0,0],"o":{"x":0.42,"y":[0]},"i":{"x":[1],"y":1}})");
  // Dimension 1 falls back to the only entry of a short list, and a plain number serves every
  // dimension.
  EXPECT_NEAR(easedProgress(0.5, key, 1), easeProgress(0.5, {0.42, 0, 1, 1}), 1e-12);
  // Handles count only when both sides exist; with o alone the 0.9 is ignored and progress stays
  // exactly 0.3.
  EXPECT_EQ(easedProgress(0.3, js(R"({"t":0,"s":[0],"o":{"x":[0.9],"y":[0]}})"), 0), 0.3);
  Value missingAxis = js(R"({"t":0,"s":[0],"o":{},"i":{}})");
  EXPECT_NEAR(easedProgress(0.3, missingAxis, 0), 0.3, 1e-5);
}

TEST(ValueAtFrame, SpatialSegmentMovesAtConstantSpeed) {
  Value p = js(R"({"a":1,"k":[{"t":0,"s":[0,0],"to":[60,0],"ti":[0,-60],
      "o":{"x":[0],"y":[0]},"i":{"x":[1],"y":[1]}},{"t":20,"s":[100,100]}]})");
  std::vector<double> prev = valueAtFrame(p, 0);
  std::vector<double> steps;
  for (int f = 1; f <= 20; ++f) {
    auto cur = valueAtFrame(p, f);
    steps.push_back(std::hypot(cur[0] - prev[0], cur[1] - prev[1]));
    prev = cur;
  }
  // Stepping the curve parameter evenly would fail this: the curve's speed is 180 at its ends but
  // about 148 in the middle. Progress therefore has to be mapped to distance along the path.
  for (double s : steps) EXPECT_NEAR(s, steps[0], steps[0] * 0.05);
  EXPECT_NEAR(valueAtFrame(p, 20)[0], 100, 1e-9);
  // The curve bows away from the straight line.
  auto mid = valueAtFrame(p, 10);
  // Tangents are offsets from their own end points, so the control points are (60,0) and (100,40).
  // The middle of the curve is (72.5,27.5), a difference of 45, where a straight line would give
  // 0.
  EXPECT_GT(mid[0] - mid[1], 20);
  // Reused cache entries must not leak into a segment with other tangents
  // (here a straight diagonal).
  Value k0 =
      p["k"][std::size_t{0}].set("to", Value::array({30, 30})).set("ti", Value::array({-30, -30}));
  Value q = p.set("k", p["k"].set(std::size_t{0}, k0));
  auto other = valueAtFrame(q, 10);
  EXPECT_NEAR(other[0], other[1], 1e-9);
}

TEST(KeyProgress, ZeroBeforeAndForHolds) {
  Value k0 = js(R"({"t":10,"s":[0]})"), k1 = js(R"({"t":20,"s":[1]})");
  EXPECT_EQ(keyProgress(k0, k1, 10), 0);
  EXPECT_EQ(keyProgress(k0, k1, 5), 0);
  EXPECT_NEAR(keyProgress(k0, k1, 15), 0.5, 1e-12);
  // Progress is clamped, so frame 25 gives 1 and not 1.5.
  EXPECT_EQ(keyProgress(k0, k1, 25), 1);
  EXPECT_EQ(keyProgress(k0.set("h", 1), k1, 15), 0);
  // Coincident keys do not divide by zero.
  EXPECT_EQ(keyProgress(k0, k0, 11), 1);
}

TEST(AddKeyframe, StaticBecomesAnimated) {
  Value p = addKeyframeAt(js(R"({"a":0,"k":[3,4],"ix":2})"), 7);
  // Comparing the dumped text also pins member order and shows that unrelated members such as ix
  // survive.
  EXPECT_EQ(p.dump(), R"({"a":1,"k":[{"t":7,"s":[3,4]}],"ix":2})");
  // A key's s is a list, so a scalar value gets wrapped.
  EXPECT_EQ(addKeyframeAt(js(R"({"a":0,"k":9})"), 0).dump(), R"({"a":1,"k":[{"t":0,"s":[9]}]})");
}

TEST(AddKeyframe, ExistingKeyIsKept) {
  Value p = linear();
  EXPECT_TRUE(addKeyframeAt(p, 10).identical(p));
}

TEST(AddKeyframe, OutsideTheKeysAddsAtThatEnd) {
  Value before = addKeyframeAt(linear(), -5);
  ASSERT_EQ(before["k"].size(), 3u);
  EXPECT_EQ(keyTime(before["k"][std::size_t{0}]), -5);
  EXPECT_EQ(before["k"][std::size_t{0}]["s"].dump(), "[0]");
  Value after = addKeyframeAt(linear(), 30);
  EXPECT_EQ(after["k"][2]["s"].dump(), "[100]");
  EXPECT_FALSE(after["k"][2].contains("e"));
  // The old last key now starts a segment and needs an end value. It equals its own start, so the
  // motion stays flat after frame 10.
  EXPECT_EQ(after["k"][1]["e"].dump(), "[100]");
}

TEST(AddKeyframe, InsideAHoldSegment) {
  Value p = addKeyframeAt(js(R"({"a":1,"k":[{"t":0,"s":[0],"h":1},{"t":10,"s":[100]}]})"), 4);
  ASSERT_EQ(p["k"].size(), 3u);
  EXPECT_EQ(p["k"][1]["s"].dump(), "[0]");
  // The new key must hold too, or frames 5 and 9 would ramp towards 100.
  EXPECT_TRUE(isHoldKey(p["k"][1]));
  for (double f : {2.0, 5.0, 9.0}) EXPECT_EQ(at(p, f), 0);
}

// Each parameter pairs a property with the frame at which a key is inserted.
class AddKeyKeepsMotion : public ::testing::TestWithParam<std::pair<const char*, double>> {};

TEST_P(AddKeyKeepsMotion, ValuesAtOtherFramesUnchanged) {
  Value p = js(GetParam().first);
  double frame = GetParam().second;
  Value q = addKeyframeAt(p, frame);
  ASSERT_EQ(q["k"].size(), p["k"].size() + 1);
  // The range runs past both ends of the longest track, so the held values outside the keys are
  // compared as well as both halves of the split segment.
  for (double f = -2; f <= 22; f += 0.5) {
    auto a = valueAtFrame(p, f), b = valueAtFrame(q, f);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t d = 0; d < a.size(); ++d)
      EXPECT_NEAR(a[d], b[d], 1e-3) << "frame " << f << " dim " << d;
  }
}

// The cases split a symmetric ease at its middle, an ease-in off centre, two dimensions with
// different handles where one overshoots, and the second segment of a track without handles.
INSTANTIATE_TEST_SUITE_P(
    Segments, AddKeyKeepsMotion,
    ::testing::Values(
        std::make_pair(
            R"({"a":1,"k":[{"t":0,"s":[0],"o":{"x":[0.333],"y":[0]},"i":{"x":[0.667],"y":[1]}},{"t":10,"s":[100]}]})",
            5.0),
        std::make_pair(
            R"({"a":1,"k":[{"t":0,"s":[0],"o":{"x":[0.42],"y":[0]},"i":{"x":[1],"y":[1]}},{"t":10,"s":[100]}]})",
            2.0),
        std::make_pair(
            R"({"a":1,"k":[{"t":0,"s":[0,50],"o":{"x":[0,0.5],"y":[0,-0.4]},"i":{"x":[0.58,0.5],"y":[1,1.4]}},{"t":20,"s":[100,-50]}]})",
            13.0),
        std::make_pair(R"({"a":1,"k":[{"t":0,"s":[0]},{"t":10,"s":[100]},{"t":20,"s":[40]}]})",
                       17.0)));

TEST(SetValue, AnimatedAndStatic) {
  Value p = setValueAtFrame(linear(), 5, {7});
  ASSERT_EQ(p["k"].size(), 3u);
  EXPECT_EQ(p["k"][1]["s"].dump(), "[7]");
  // The previous key's end value must follow the edit, because e wins over the next key's start;
  // otherwise the segment would still run to the old 50 and then jump to 7.
  EXPECT_EQ(p["k"][std::size_t{0}]["e"].dump(), "[7]");
  EXPECT_EQ(setValueAtFrame(js(R"({"a":0,"k":[1,2]})"), 0, {3, 4}).dump(), R"({"a":0,"k":[3,4]})");
  // A scalar property stays scalar and takes only the first component.
  EXPECT_EQ(setValueAtFrame(js(R"({"a":0,"k":1})"), 0, {3, 4}).dump(), R"({"a":0,"k":3})");
}

TEST(RemoveKeyframe, LastKeyLeavesStaticValue) {
  // A single component is unwrapped to a bare number, while longer values stay lists.
  EXPECT_EQ(removeKeyframeAt(js(R"({"a":1,"k":[{"t":3,"s":[7]}]})"), 3).dump(), R"({"a":0,"k":7})");
  EXPECT_EQ(removeKeyframeAt(js(R"({"a":1,"k":[{"t":3,"s":[1,2]}]})"), 3).dump(),
            R"({"a":0,"k":[1,2]})");
  Value p = linear();
  EXPECT_TRUE(removeKeyframeAt(p, 4).identical(p));
  Value left = removeKeyframeAt(p, 10);
  ASSERT_EQ(left["k"].size(), 1u);
  // The remaining key is now last and starts no segment, so it has no end value.
  EXPECT_FALSE(left["k"][std::size_t{0}].contains("e"));
  // Every key at that frame goes.
  Value dup = js(R"({"a":1,"k":[{"t":3,"s":[1]},{"t":3,"s":[2]},{"t":5,"s":[4]}]})");
  EXPECT_EQ(removeKeyframeAt(dup, 3)["k"].size(), 1u);
}

TEST(Normalize, SortsFillsAndTrims) {
  Value keys =
      js(R"([{"t":10,"s":[1],"e":[5]},{"t":0,"s":[0]},{"t":5,"s":[2],"i":{"x":[0.5],"y":[0.5]}}])");
  // After sorting, each key but the last takes its end from the next start and gets default linear
  // handles where it has none. The last key loses its e of 5.
  Value n = normalizeKeyframes(keys);
  EXPECT_EQ(
      n.dump(),
      R"([{"t":0,"s":[0],"e":[2],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},)"
      R"({"t":5,"s":[2],"i":{"x":[0.5],"y":[0.5]},"e":[1],"o":{"x":[0],"y":[0]}},{"t":10,"s":[1]}])");
  EXPECT_TRUE(normalizeKeyframes(n).identical(n));
}

TEST(Presets, HandleValuesAndHold) {
  Value key = js(R"({"t":0,"s":[1,2],"h":1})");
  // The dimension count sets the length of each handle list, with at least one entry even for 0.
  // An easing preset also drops the hold flag, and Hold drops the end value.
  EXPECT_EQ(applyPresetToKey(key, 2, EasingPreset::EaseIn).dump(),
            R"({"t":0,"s":[1,2],"o":{"x":[0.42,0.42],"y":[0,0]},"i":{"x":[1,1],"y":[1,1]}})");
  EXPECT_EQ(applyPresetToKey(js(R"({"t":0,"s":[1],"e":[2]})"), 1, EasingPreset::Hold).dump(),
            R"({"t":0,"s":[1],"h":1})");
  EXPECT_EQ(applyPresetToKey(key, 0, EasingPreset::EaseOut)["i"].dump(), R"({"x":[0.58],"y":[1]})");
}

TEST(Presets, LastKeyOfATrackOnlyAcceptsHold) {
  Value p = linear();
  // Handles on the last key would shape no segment, so easing is skipped there, even when other
  // frames in the same call are changed.
  EXPECT_TRUE(applyPresetAtFrames(p, {10}, EasingPreset::EaseOut).identical(p));
  Value held = applyPresetAtFrames(p, {10}, EasingPreset::Hold);
  EXPECT_TRUE(isHoldKey(held["k"][1]));
  Value both = applyPresetAtFrames(p, {0, 10}, EasingPreset::EaseOut);
  EXPECT_EQ(both["k"][std::size_t{0}]["i"]["x"].dump(), "[0.58]");
  EXPECT_FALSE(both["k"][1].contains("o"));
}

TEST(EaseKeySide, InOutAndHoldRelease) {
  Value keys = js(R"([{"t":0,"s":[0],"h":1},{"t":10,"s":[5]},{"t":20,"s":[9]}])");
  // Easing into key 1 rewrites key 0, which owns that segment. Its hold is released, since handles
  // have no effect under a hold.
  auto in = easeKeySide(keys, 1, KeySide::In);
  EXPECT_TRUE(in.changed);
  EXPECT_EQ(in.keys[std::size_t{0}].dump(),
            R"({"t":0,"s":[0],"i":{"x":[0.667],"y":[1]},"o":{"x":[0],"y":[0]},"e":[5]})");
  auto out = easeKeySide(keys, 1, KeySide::Out);
  // Easing out changes key 1 itself, and key 0 keeps its hold.
  EXPECT_EQ(out.keys[1].dump(),
            R"({"t":10,"s":[5],"o":{"x":[0.333],"y":[0]},"i":{"x":[1],"y":[1]}})");
  EXPECT_TRUE(out.keys[std::size_t{0}].identical(keys[std::size_t{0}]));
  // The first key has no incoming side, the last no outgoing one.
  EXPECT_FALSE(easeKeySide(keys, 0, KeySide::In).changed);
  EXPECT_FALSE(easeKeySide(keys, 2, KeySide::Out).changed);
  auto again = easeKeySide(out.keys, 1, KeySide::Out);
  // Applying the same ease twice reports no change.
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(keySideFromName("both"), KeySide::Both);
  EXPECT_FALSE(keySideFromName("up"));
}

TEST(Curves, ReadWriteClassify) {
  Value key =
      js(R"({"t":0,"s":[1,2],"o":{"x":[0.25,0.9],"y":[0.1,0]},"i":{"x":0.75,"y":[0.9]},"h":1})");
  // Reading uses the first entry of each list, so the second dimension's 0.9 is ignored.
  EasingCurve c = readEasing(key);
  EXPECT_EQ(c.x1, 0.25);
  EXPECT_EQ(c.y1, 0.1);
  EXPECT_EQ(c.x2, 0.75);
  EXPECT_EQ(c.y2, 0.9);
  // The hold flag decides the class even when handles are present.
  EXPECT_EQ(classifyEasing(key), EasingClass::Hold);
  // One curve is copied to both dimensions and the hold flag is cleared, so the handles decide the
  // class from here on.
  Value written = writeEasing(key, {0, 0, 1, 1}, 2);
  EXPECT_FALSE(written.contains("h"));
  EXPECT_EQ(written["o"].dump(), R"({"x":[0,0],"y":[0,0]})");
  EXPECT_EQ(classifyEasing(written), EasingClass::Linear);
  EXPECT_EQ(classifyEasing(writeEasing(key, {0.2, 0, 1, 1}, 2)), EasingClass::Eased);
  EXPECT_EQ(classifyEasing(js(R"({"t":0,"s":[1]})")), EasingClass::Linear);  // defaults
}
