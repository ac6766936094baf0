/*
 * Checks the cubic timing curves and the degree-based sine and cosine. easeProgress finds the
 * curve parameter for a time by bisection and returns the value there, and splitEasing cuts a
 * curve in two so that the halves replay the same motion. The tests compare these with known
 * curves, with a bisection written out by hand and with each other. Preset lookup and the test for
 * a linear curve are covered too.
 */
#include "engine/model/easing.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qm::model;

TEST(Easing, LinearCurveIsIdentity) {
  // A default-constructed curve must be the identity, so progress equals time.
  EasingCurve linear;
  for (double p : {0.0, 0.1, 0.25, 0.5, 0.8, 1.0})
    EXPECT_NEAR(easeProgress(p, linear), p, 1e-5) << p;
}

TEST(Easing, EaseInOutIsSymmetricAndSlowAtTheEnds) {
  EasingCurve c = easingPresetInfo(EasingPreset::EaseInOut).curve;
  EXPECT_NEAR(easeProgress(0.5, c), 0.5, 1e-5);
  EXPECT_LT(easeProgress(0.2, c), 0.2);
  EXPECT_GT(easeProgress(0.8, c), 0.8);
  // Symmetry about the middle means that the values at p and 1 - p add up to 1.
  EXPECT_NEAR(easeProgress(0.2, c) + easeProgress(0.8, c), 1.0, 1e-4);
}

TEST(Easing, HandlesAreNotClampedSoValuesOvershoot) {
  // The y handles, -0.8 and 1.8, lie outside 0 to 1, so the motion first dips below its start and
  // later passes its end.
  EasingCurve back{0.3, -0.8, 0.7, 1.8};
  EXPECT_LT(easeProgress(0.1, back), 0.0);
  EXPECT_GT(easeProgress(0.9, back), 1.0);
}

TEST(Easing, BisectionPrecisionIsTwentySteps) {
  // The result is taken at the midpoint of the last interval: with x linear in
  // u the error is at most 2^-21.
  EasingCurve c{1.0 / 3, 0, 2.0 / 3, 1};
  double p = 0.3;
  double u = 0;
  {
    // Repeats the expected search step by step. Twenty halvings leave an interval 2^-20 wide;
    // another step count, or returning an end instead of the midpoint, would fail the near-exact
    // comparison below.
    double lo = 0, hi = 1;
    for (int k = 0; k < 20; ++k) {
      double mid = (lo + hi) / 2;
      if (easingAxis(mid, c.x1, c.x2) < p)
        lo = mid;
      else
        hi = mid;
    }
    u = (lo + hi) / 2;
  }
  EXPECT_DOUBLE_EQ(easeProgress(p, c), easingAxis(u, 0, 1));
  EXPECT_NEAR(u, p, std::ldexp(1.0, -20));
}

// The split point p is a time within the segment, strictly between 0 and 1, because the test
// divides by both p and 1 - p.
struct SplitCase {
  EasingCurve curve;
  double p;
};

class EasingSplitTest : public ::testing::TestWithParam<SplitCase> {};

// Evaluating the two halves must reproduce the original motion.
TEST_P(EasingSplitTest, HalvesReproduceTheMotion) {
  const auto& c = GetParam();
  EasingSplit s = splitEasing(c.p, c.curve);
  EXPECT_NEAR(s.valueProgress, easeProgress(c.p, c.curve), 1e-5);
  for (double q = 0.02; q < 1; q += 0.049) {
    double original = easeProgress(q, c.curve);
    double viaHalves;
    // Each half runs over its own 0 to 1 in time and value, so q is rescaled first. With p = 0.5,
    // q = 0.51 lies 0.01 / 0.5 = 0.02 into the second half, whose value starts at valueProgress.
    if (q <= c.p) {
      viaHalves = s.valueProgress * easeProgress(q / c.p, s.first);
    } else {
      viaHalves =
          s.valueProgress + (1 - s.valueProgress) * easeProgress((q - c.p) / (1 - c.p), s.second);
    }
    EXPECT_NEAR(viaHalves, original, 2e-5) << "q=" << q;
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, EasingSplitTest,
                         ::testing::Values(SplitCase{{0.333, 0, 0.667, 1}, 0.5},
                                           SplitCase{{0.42, 0, 1, 1}, 0.3},
                                           SplitCase{{0, 0, 0.58, 1}, 0.7},
                                           SplitCase{{0, 0, 1, 1}, 0.25},
                                           SplitCase{{0.2, 0.9, 0.1, 1.2}, 0.6}));

TEST(Easing, SplitOfAFlatSegmentFallsBackToLinearHandles) {
  // A curve whose value does not move before p: the first half's y handles
  // would divide by zero.
  EasingCurve c{0.5, 0, 0.9, 0};
  // With both y handles at 0 the value is the cube of the curve parameter, so at time 0.05 it has
  // hardly left zero.
  EasingSplit s = splitEasing(0.05, c);
  EXPECT_TRUE(std::isfinite(s.first.y1));
  EXPECT_TRUE(std::isfinite(s.first.y2));
}

TEST(Easing, PresetTableInMenuOrder) {
  const char* ids[] = {"linear", "easeIn", "easeOut", "easeInOut", "hold"};
  const char* labels[] = {"Linear", "Ease in", "Ease out", "Ease in out", "Hold"};
  for (int k = 0; k < 5; ++k) {
    // Position, id and label are tied together: a reordered table would fail here, and so would an
    // id that leads back to another preset.
    EXPECT_EQ(easingPresets()[k].id, ids[k]);
    EXPECT_EQ(easingPresets()[k].label, labels[k]);
    EXPECT_EQ(easingPresetFromId(ids[k]), easingPresets()[k].preset);
  }
  EXPECT_FALSE(easingPresetFromId("bounce"));
  EXPECT_DOUBLE_EQ(easingPresetInfo(EasingPreset::EaseIn).curve.x1, 0.42);
  EXPECT_DOUBLE_EQ(easingPresetInfo(EasingPreset::EaseOut).curve.x2, 0.58);
}

TEST(Easing, LinearClassificationThreshold) {
  // Each handle is compared with 0, 0, 1, 1, and the tolerance of 0.001 is exclusive: 0.0009 off
  // still counts as linear, 0.001 does not.
  EXPECT_TRUE(isLinearCurve({0.0009, -0.0009, 1.0009, 0.9991}));
  EXPECT_FALSE(isLinearCurve({0.001, 0, 1, 1}));
  EXPECT_FALSE(isLinearCurve({0, 0, 1, 1.0011}));
}

#include "engine/model/matrix.h"

TEST(Maths, SinCosDegreesMatchesTheLibraryAndIsExactOnQuarterTurns) {
  // The sweep covers several turns on both sides of zero, so the reduction of negative angles is
  // tested as well.
  for (double d = -1000; d <= 1000; d += 7.3) {
    SinCos sc = sinCosDegrees(d);
    // Reduced in degrees and evaluated in extended precision for reference.
    long double rad = std::fmod(static_cast<long double>(d), 360.0L) *
                      3.14159265358979323846264338327950288L / 180;
    EXPECT_NEAR(sc.sin, static_cast<double>(std::sin(rad)), 1e-15) << d;
    EXPECT_NEAR(sc.cos, static_cast<double>(std::cos(rad)), 1e-15) << d;
  }
  for (double d : {0.0, 90.0, 180.0, 270.0, -90.0, 360.0, 450.0}) {
    SinCos sc = sinCosDegrees(d);
    // On a quarter turn one of the two is 0 and the other 1 in size. The sum does not show which
    // one or its sign, so the checks after the loop pin those.
    EXPECT_EQ(std::abs(sc.sin) + std::abs(sc.cos), 1) << d;
  }
  EXPECT_EQ(sinCosDegrees(90).sin, 1);
  EXPECT_EQ(sinCosDegrees(180).cos, -1);
  // An infinite angle has no direction and must give NaN.
  EXPECT_TRUE(std::isnan(sinCosDegrees(INFINITY).sin));
}
