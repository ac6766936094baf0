// The timeline's arithmetic: ticks, scrub frames, bar drags with their clamps,
// zoom and the overview strip.
#include "engine/model/timeline_math.h"

#include <gtest/gtest.h>

namespace qm::model::timeline {
namespace {

TEST(TimelineMath, TickStepFollowsTheOneTwoFiveLadder) {
  struct Case {
    double duration, width, step;
  };
  const Case cases[] = {
      {120, 600, 20},     // 15 frames per 75 px: r = 10, m = 2
      {120, 12000, 1},    // under one frame per 75 px
      {30, 750, 5},       // n = 3: r = 1, m = 5
      {1000, 750, 100},   // n = 100: r = 100, m = 1
      {1000, 100, 1000},  // n = 750: r = 100, m = 10
      {120, 0, 10000},    // width 0 counts as 1 px: n = 9000, r = 1000, m = 10
      {7, 75, 10},        // n = 7: r = 1, m = 10
  };
  for (const Case& c : cases)
    EXPECT_EQ(tickStep(c.duration, c.width), c.step)
        << c.duration << " frames over " << c.width << " px";
}

TEST(TimelineMath, RulerTicksUseTheTrackWidthLessTheInsetAndLabelSecondsAndFrames) {
  auto ticks = rulerTicks(120, 628, 30);  // 600 px after the inset
  ASSERT_EQ(ticks.size(), 7u);
  EXPECT_EQ(ticks[1].frame, 20);
  EXPECT_EQ(ticks[1].label, "00:20");
  EXPECT_EQ(ticks[2].label, "01:10");
  EXPECT_EQ(ticks[6].frame, 120);
  EXPECT_EQ(ticks[6].label, "04:00");
  EXPECT_EQ(tickLabel(754, 25), "30:04");
  EXPECT_EQ(tickLabel(45, 29.97), "01:15");
}

TEST(TimelineMath, ScrubFrameIsRoundedAndClampedToTheComposition) {
  struct Case {
    double x;
    int frame;
  };
  const Case cases[] = {{100, 0}, {99, 0}, {400, 60}, {401, 60}, {403, 61}, {700, 119}, {1e6, 119}};
  for (const Case& c : cases) EXPECT_EQ(frameAt(c.x, 100, 600, 120), c.frame) << c.x;
  EXPECT_EQ(frameAt(300, 100, 0, 120), 0);
}

TEST(TimelineMath, BarDragsClampToTheComposition) {
  const FrameRange comp{0, 120};
  struct Case {
    const char* what;
    BarDrag mode;
    FrameRange origin;
    double delta;
    FrameRange want;
  };
  const Case cases[] = {
      {"move inside", BarDrag::Move, {10, 40}, 15, {25, 55}},
      {"move past the end stops at op", BarDrag::Move, {10, 40}, 500, {90, 120}},
      {"move before the start stops at ip", BarDrag::Move, {10, 40}, -50, {0, 30}},
      {"trim start past the end stops a frame before it",
       BarDrag::TrimStart,
       {10, 40},
       100,
       {39, 40}},
      {"trim start before the composition", BarDrag::TrimStart, {10, 40}, -30, {0, 40}},
      {"trim end before the start stops a frame after it",
       BarDrag::TrimEnd,
       {10, 40},
       -100,
       {10, 11}},
      {"trim end past the composition", BarDrag::TrimEnd, {10, 40}, 200, {10, 120}},
      // A layer longer than its composition: the bounds stay ordered, so it
      // slides only while it still covers the composition.
      {"long layer moved right", BarDrag::Move, {-20, 200}, 50, {0, 220}},
      {"long layer moved left", BarDrag::Move, {-20, 200}, -500, {-100, 120}},
      {"long layer, small move", BarDrag::Move, {-20, 200}, -30, {-50, 170}},
      // Layers outside the composition never get an empty range.
      {"trim start of a layer ending before the composition",
       BarDrag::TrimStart,
       {-40, -10},
       100,
       {-11, -10}},
      {"trim end of a layer starting after the composition",
       BarDrag::TrimEnd,
       {130, 150},
       -100,
       {130, 131}},
  };
  for (const Case& c : cases) {
    FrameRange got = dragBar(c.mode, c.origin, comp, c.delta);
    EXPECT_EQ(got.ip, c.want.ip) << c.what;
    EXPECT_EQ(got.op, c.want.op) << c.what;
    EXPECT_LT(got.ip, got.op) << c.what;
  }
}

TEST(TimelineMath, PixelDistancesBecomeWholeFrames) {
  EXPECT_EQ(framesFor(50, 600, 120), 10);
  EXPECT_EQ(framesFor(-52, 600, 120), -10);
  EXPECT_EQ(framesFor(2, 600, 120), 0);
  EXPECT_EQ(framesFor(50, 0, 120), 0);
}

TEST(TimelineMath, ZoomKeepsAVisiblePlayheadInPlaceElseTheCentre) {
  // Playhead at a quarter of a 800 px track, visible at 200 px.
  View v = zoomTo({1, 0}, 2, 800, 0.25);
  EXPECT_EQ(v.zoom, 2);
  EXPECT_EQ(v.scroll, 200);  // 1600 * 0.25 - (200 - 0)
  // Zoomed in 4x, scrolled so the playhead (at 0.1) is out of view: the centre stays.
  View c = zoomTo({4, 2000}, 8, 800, 0.1);
  EXPECT_EQ(c.zoom, 8);
  EXPECT_EQ(c.scroll, (2400.0 / 3200) * 6400 - 400);
  EXPECT_EQ(zoomTo({1, 0}, 20, 800, 0).zoom, 8);
  EXPECT_EQ(zoomTo({2, 800}, 0.5, 800, 0.75).scroll, 0);  // back to 1: nothing to scroll
}

TEST(TimelineMath, OverviewShowsTheVisibleSpanAndSetsTheViewFromOne) {
  Span s = overview({4, 800}, 800);
  EXPECT_EQ(s.start, 0.25);
  EXPECT_EQ(s.end, 0.5);
  EXPECT_EQ(overview({2, 1e6}, 800).start, 0.5);  // clamped to 1 - 1/zoom
  View v = fromOverview({0.25, 0.5}, 800);
  EXPECT_EQ(v.zoom, 4);
  EXPECT_EQ(v.scroll, 800);
  View narrow = fromOverview({0.5, 0.51}, 800);  // at least an eighth
  EXPECT_EQ(narrow.zoom, 8);
  EXPECT_EQ(narrow.scroll, 0.5 * 800 * 8);
}

}  // namespace
}  // namespace qm::model::timeline
