// Trim handles: each geometry's outline starts and runs where renderers trim it, and trim
// values and outline positions convert both ways with the offset, wrapping only when closed.
#include "engine/model/trim_handles.h"

#include <gtest/gtest.h>

#include "engine/model/tests/model_test_support.h"

using namespace qm::model;
using qm::model::testing::J;

namespace {

struct OutlineCase {
  const char* item;
  Point start;
  Point quarter;  // a quarter of the way round
};

TEST(TrimOutline, StartsWhereRenderersStartAndRunsTheirWay) {
  const OutlineCase cases[] = {
      {R"({"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,60]},"r":{"a":0,"k":0}})",
       {50, -30},
       {30, 30}},
      {R"({"ty":"rc","d":3,"p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,60]},"r":{"a":0,"k":0}})",
       {50, -30},
       {-30, -30}},
      // Rounded: from the top of the right edge, below the corner's curve; a quarter of
      // 302.8 is 40 down the edge, the corner's quarter circle and 20 along the bottom.
      {R"({"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,60]},"r":{"a":0,"k":10}})",
       {50, -20},
       {20, 30}},
      {R"({"ty":"el","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]}})", {0, -50}, {50, 0}},
      {R"({"ty":"el","d":3,"p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]}})", {0, -50}, {-50, 0}},
      {R"({"ty":"sr","sy":2,"pt":{"a":0,"k":4},"or":{"a":0,"k":50},"r":{"a":0,"k":0},"p":{"a":0,"k":[0,0]}})",
       {0, -50},
       {50, 0}},
      {R"({"ty":"sh","ks":{"a":0,"k":{"c":false,"v":[[0,0],[100,0]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]]}}})",
       {0, 0},
       {25, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    auto outline = trimOutline(J(c.item), 0);
    ASSERT_TRUE(outline);
    TrimTrack track(*outline);
    Point start = track.pointAt(0), quarter = track.pointAt(0.25);
    EXPECT_NEAR(start.x, c.start.x, 0.05);
    EXPECT_NEAR(start.y, c.start.y, 0.05);
    EXPECT_NEAR(quarter.x, c.quarter.x, 0.1);
    EXPECT_NEAR(quarter.y, c.quarter.y, 0.1);
  }
  EXPECT_FALSE(trimOutline(J(R"({"ty":"fl"})"), 0));
  EXPECT_FALSE(trimOutline(J(R"({"ty":"rc","p":{"a":0,"k":[0,0]}})"), 0));
}

TEST(TrimValues, TheOffsetShiftsBothWaysAndOnlyClosedOutlinesWrap) {
  struct Case {
    double fraction, offset;
    bool closed, isEnd;
    double percent;
  };
  const Case cases[] = {
      {0.125, 0, true, false, 12.5},    {0.125, 90, true, false, 87.5},
      {0.125, 90, false, false, 0},     {0.9, -36, false, true, 100},
      {0, 0, true, true, 100},          {0, 0, true, false, 0},
      {0.33333, 0, true, false, 33.33}, {0.5, 720, true, true, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fraction << " offset " << c.offset);
    double percent = trimValueAt(c.fraction, c.offset, c.closed, c.isEnd);
    EXPECT_DOUBLE_EQ(percent, c.percent);
  }
  EXPECT_DOUBLE_EQ(trimHandleFraction(50, 270, true), 0.25);
  EXPECT_DOUBLE_EQ(trimHandleFraction(50, 270, false), 1);
  EXPECT_DOUBLE_EQ(trimHandleFraction(25, -180, true), 0.75);
  // Round trip away from the wrap.
  EXPECT_DOUBLE_EQ(trimValueAt(trimHandleFraction(40, 45, true), 45, true, false), 40);
}

TEST(TrimTrack, TheNearestPointIsFoundOnTheCanvasThroughTheMapping) {
  auto outline = trimOutline(
      J(R"({"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0}})"), 0);
  ASSERT_TRUE(outline);
  TrimTrack track(*outline);
  // 200 % and moved to (256, 256): the right edge's middle is at (356, 256).
  Matrix toCanvas{2, 0, 0, 2, 256, 256};
  EXPECT_NEAR(track.nearestFraction({370, 256}, toCanvas), 0.125, 1e-9);
  // Outside the bottom-left corner: the corner itself, half way round.
  EXPECT_NEAR(track.nearestFraction({120, 400}, toCanvas), 0.5, 1e-9);
}

}  // namespace
