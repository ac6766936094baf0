/*
 * Checks the cubic Bézier helpers first and the path editing functions after them, mostly on two
 * small fixtures: a square with zero handles and a single curved segment. Expected values are
 * either worked out by hand or compared with the original curve, sampled at matching parameters or
 * flattened into points. Editing functions change their argument in place, so tests that need the
 * earlier shape copy it first. Refusals are tested next to successes, because callers depend on
 * the empty or false result.
 */
#include "engine/model/bezier.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/model/path_edit.h"

using namespace qm::model;

namespace {

// Zero handles make the sides straight. Closed, it has four segments, the last from (0,10) back to
// (0,0); open, it has three.
PathShape square(bool closed = true) {
  PathShape p;
  p.v = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  p.i.assign(4, Point{});
  p.o.assign(4, Point{});
  p.closed = closed;
  return p;
}

// The handles are offsets, so the control points are (10,20) and (20,20) and the curve peaks at y
// = 15 halfway.
PathShape curvedLine() {
  PathShape p;
  p.v = {{0, 0}, {30, 0}};
  p.i = {{0, 0}, {-10, 20}};
  p.o = {{10, 20}, {0, 0}};
  p.closed = false;
  return p;
}

// The result is one-sided: parts of b far from a go unnoticed, so a full comparison calls it both
// ways. Straight segments flatten to their start points only, so b should be curved or share its
// corners with a.
double pathDistance(const PathShape& a, const PathShape& b) {
  // Largest distance from a's flattened points to b's densely sampled outline.
  auto pa = flattenPath(a, 32);
  auto pb = flattenPath(b, 4000);
  double worst = 0;
  for (Point p : pa) {
    double best = 1e300;
    for (Point q : pb) best = std::min(best, length(p - q));
    worst = std::max(worst, best);
  }
  return worst;
}

}  // namespace

TEST(Bezier, SplitTracesTheSameCurve) {
  Cubic c{{0, 0}, {10, 30}, {40, -20}, {50, 10}};
  auto [l, r] = splitCubic(c, 0.3);
  for (double t = 0; t <= 1; t += 0.125) {
    // The left part covers 0 to 0.3 of the original and the right part the remaining 0.7, so t =
    // 0.5 corresponds to 0.15 and 0.65.
    Point a = cubicPoint(l, t), b = cubicPoint(c, 0.3 * t);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    Point e = cubicPoint(r, t), f = cubicPoint(c, 0.3 + 0.7 * t);
    EXPECT_NEAR(e.x, f.x, 1e-9);
    EXPECT_NEAR(e.y, f.y, 1e-9);
  }
}

TEST(Bezier, FlattenEmitsStartPointsOfStraightSegments) {
  auto closed = flattenPath(square());
  ASSERT_EQ(closed.size(), 4u);
  EXPECT_EQ(closed[3], (Point{0, 10}));
  auto open = flattenPath(square(false));
  ASSERT_EQ(open.size(), 4u);  // three segment starts plus the last vertex
  auto curved = flattenPath(curvedLine(), 16);
  // Sixteen steps give sixteen points, plus the end vertex of the open path.
  ASSERT_EQ(curved.size(), 17u);
  EXPECT_EQ(curved.back(), (Point{30, 0}));
}

TEST(Bezier, BoundsOfCurvedAndDegeneratePaths) {
  auto b = pathBounds(curvedLine());
  ASSERT_TRUE(b);
  EXPECT_NEAR(b->left, 0, 1e-12);
  EXPECT_NEAR(b->right, 30, 1e-12);
  EXPECT_GT(b->bottom, 10);  // the curve bulges downwards
  PathShape broken = square();
  // One infinite coordinate makes the whole box unavailable, as does a path without vertices.
  broken.v[1].x = INFINITY;
  EXPECT_FALSE(pathBounds(broken));
  EXPECT_FALSE(pathBounds(PathShape{}));
}

TEST(Bezier, SvgData) {
  // Straight sides are written as C too, with control points on the vertices, and the closing side
  // is spelled out before Z.
  EXPECT_EQ(pathToSvgData(square()),
            "M 0 0 C 0 0 10 0 10 0 C 10 0 10 10 10 10 C 10 10 0 10 0 10 C 0 10 0 0 0 0 Z");
  EXPECT_EQ(pathToSvgData(curvedLine()), "M 0 0 C 10 20 20 20 30 0");
  EXPECT_EQ(pathToSvgData(PathShape{}), "");
  PathShape fractional = curvedLine();
  fractional.v[1] = {0.1 + 0.2, 1e21};
  EXPECT_EQ(pathToSvgData(fractional).substr(0, 14), "M 0 0 C 10 20 ");
  // The shortest text that reads back to the same double is expected, so 0.1 + 0.2 keeps its
  // rounding error.
  EXPECT_NE(pathToSvgData(fractional).find("0.30000000000000004 1e+21"), std::string::npos);
}

TEST(Bezier, JsNumberFormatting) {
  struct Case {
    double x;
    const char* text;
  };
  // JavaScript switches to exponents from 1e21 upwards and below 1e-6, so the cases sit on both
  // sides of these limits. Negative zero prints without its sign.
  Case cases[] = {{0, "0"},
                  {-0.0, "0"},
                  {1, "1"},
                  {-2.5, "-2.5"},
                  {1e21, "1e+21"},
                  {123456789012345680000.0, "123456789012345680000"},
                  {1e-7, "1e-7"},
                  {0.000001, "0.000001"},
                  {1.5e-10, "1.5e-10"},
                  {0.1, "0.1"},
                  {100, "100"}};
  for (const auto& c : cases) EXPECT_EQ(formatJsNumber(c.x), c.text) << c.text;
}

TEST(Bezier, SamplePathMapsAndRefusesOutOfRangeCounts) {
  Matrix shift{2, 0, 0, 2, 5, 5};
  auto s = samplePath(square(), shift);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 8u);
  // Samples are stored as x, y pairs, so index 2 is the x of vertex (10,0): 2 * 10 + 5 = 25, and
  // its y is 0 + 5.
  EXPECT_EQ((*s)[2], 25);
  EXPECT_EQ((*s)[3], 5);
  PathShape one;
  one.v = {{0, 0}};
  one.i = one.o = {{0, 0}};
  // A single vertex has no segment to sample.
  EXPECT_FALSE(samplePath(one, Matrix{}));
  // A large path followed by a small one must not leak the old tail.
  PathShape big;
  for (int k = 0; k < 200; ++k) {
    big.v.push_back({double(k), double(k % 7)});
    big.i.push_back({1, 1});
    big.o.push_back({-1, 1});
  }
  EXPECT_TRUE(samplePath(big, Matrix{}));
  EXPECT_EQ(samplePath(square(), Matrix{})->size(), 8u);
}

TEST(Bezier, UsablePathRules) {
  EXPECT_TRUE(isUsablePath(square()));
  PathShape uneven = square();
  uneven.i.pop_back();
  EXPECT_FALSE(isUsablePath(uneven));
  PathShape nan = square();
  nan.o[2].y = NAN;
  EXPECT_FALSE(isUsablePath(nan));
  PathShape huge;
  // One vertex more than the 2000 that a path may have.
  huge.v.assign(2001, Point{});
  huge.i = huge.o = huge.v;
  EXPECT_FALSE(isUsablePath(huge));
}

TEST(Bezier, ArcLengthTableParameterAtMovesAtConstantSpeed) {
  CubicN c{{0, 0}, {100, 0}, {0, 100}, {100, 100}};
  ArcLengthTable t = buildArcLengthTable(c);
  // The straight distance between the end points is about 141.4, and a curve cannot be shorter.
  EXPECT_GT(t.total(), 141);
  // Equal steps of q give (nearly) equal chord lengths.
  std::vector<double> prev = c.at(0);
  std::vector<double> steps;
  for (int k = 1; k <= 10; ++k) {
    // The last step stops just short of 1, which keeps the lookup inside the table.
    auto cur = c.at(t.parameterAt(k / 10.0 - (k == 10 ? 1e-12 : 0)));
    steps.push_back(std::hypot(cur[0] - prev[0], cur[1] - prev[1]));
    prev = cur;
  }
  // The tolerance is a tenth of one step, since the table approximates the length and chords are
  // slightly shorter than arcs.
  for (double s : steps) EXPECT_NEAR(s, t.total() / 10, t.total() / 100);
  EXPECT_EQ(t.parameterAt(0), 0);
}

// ---- editing ----

TEST(PathEdit, InsertVertexOnStraightSegmentStaysStraight) {
  PathShape p = square(false);
  auto idx = insertVertex(p, 0, 0.5);
  ASSERT_EQ(idx, 1u);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p.v[1], (Point{5, 0}));
  // Splitting a side with zero handles leaves handles along it: halfway from 0 to 10 the new
  // vertex gets -2.5 and 2.5 in x and nothing in y.
  EXPECT_NEAR(p.i[1].y, 0, 1e-12);
  EXPECT_NEAR(p.o[1].y, 0, 1e-12);
  EXPECT_LT(p.i[1].x, 0);
  EXPECT_GT(p.o[1].x, 0);
}

TEST(PathEdit, InsertVertexKeepsTheCurve) {
  PathShape p = curvedLine();
  PathShape before = p;
  ASSERT_TRUE(insertVertex(p, 0, 0.3));
  // Both directions are measured, so neither a missing piece nor an added bulge can pass.
  EXPECT_LT(pathDistance(p, before), 0.05);
  EXPECT_LT(pathDistance(before, p), 0.05);
}

TEST(PathEdit, InsertVertexRefusals) {
  PathShape p = square(false);
  struct Case {
    std::size_t seg;
    double t;
  };
  // An open square has segments 0 to 2, so 3 is refused here although it exists when closed.
  // Parameters 0 and 1 would duplicate an end vertex.
  for (Case c : {Case{3, 0.5}, Case{0, 0.0}, Case{0, 1.0}, Case{0, NAN}, Case{7, 0.5}}) {
    PathShape q = p;
    EXPECT_FALSE(insertVertex(q, c.seg, c.t));
    EXPECT_EQ(q.size(), p.size());
  }
  PathShape closed = square();
  EXPECT_EQ(insertVertex(closed, 3, 0.5), 4u);  // the closing segment exists
  EXPECT_EQ(closed.v[4], (Point{0, 5}));
  PathShape full;
  // Already at the vertex limit, so one more is refused.
  full.v.assign(2000, Point{});
  full.i = full.o = full.v;
  EXPECT_FALSE(insertVertex(full, 0, 0.5));
}

TEST(PathEdit, DeleteVertexLimits) {
  PathShape tri = square();
  tri.v.pop_back();
  tri.i.pop_back();
  tri.o.pop_back();
  // A closed path keeps at least three vertices and an open one at least two.
  EXPECT_EQ(deleteVertexRefusal(tri, 0), DeleteRefusal::ClosedTooSmall);
  EXPECT_FALSE(deleteVertex(tri, 0));
  PathShape two = curvedLine();
  EXPECT_EQ(deleteVertexRefusal(two, 0), DeleteRefusal::OpenTooSmall);
  PathShape sq = square();
  // Index 4 is one past the end and must leave the square as it is for the deletion that follows.
  EXPECT_FALSE(deleteVertex(sq, 4));
  EXPECT_TRUE(deleteVertex(sq, 1));
  EXPECT_EQ(sq.size(), 3u);
  EXPECT_EQ(sq.v[1], (Point{10, 10}));
}

TEST(PathEdit, BendMovesTheCurvePointExactly) {
  for (double t : {0.5, 0.2, 0.85}) {
    PathShape p = square(false);
    Point before = cubicPoint(p.segment(0), t);
    ASSERT_TRUE(bendSegment(p, 0, t, {0, 10}));
    // The same parameter is evaluated before and after: it is this point of the curve that must
    // move by the full (0,10), whatever the handles become.
    Point after = cubicPoint(p.segment(0), t);
    EXPECT_NEAR(after.x - before.x, 0, 1e-9);
    EXPECT_NEAR(after.y - before.y, 10, 1e-9);
  }
  PathShape p = square(false);
  EXPECT_FALSE(bendSegment(p, 0, 0, {0, 10}));  // no handle moves the end points
}

TEST(PathEdit, SetHandleModes) {
  PathShape p = curvedLine();
  p.i[0] = {-3, -4};  // length 5
  PathShape a = p, m = p, ind = p;
  setHandle(ind, 0, HandleSide::Out, {0, 10}, TangentMode::Independent);
  EXPECT_EQ(ind.i[0], (Point{-3, -4}));
  setHandle(m, 0, HandleSide::Out, {0, 10}, tangentModeFromName("mirrored"));
  // Mirrored copies the opposite handle's length as well as its direction.
  EXPECT_EQ(m.i[0], (Point{0, -10}));
  setHandle(a, 0, HandleSide::Out, {0, 10}, tangentModeFromName("aligned"));
  EXPECT_NEAR(a.i[0].x, 0, 1e-12);
  // Aligned turns the opposite handle but keeps its own length of 5, giving (0,-5) rather than
  // (0,-10).
  EXPECT_NEAR(a.i[0].y, -5, 1e-12);
  EXPECT_FALSE(setHandle(a, 9, HandleSide::In, {1, 1}, TangentMode::Mirrored));
}

TEST(PathEdit, SmoothAndCornerToggle) {
  PathShape p = square(false);
  ASSERT_TRUE(smoothVertex(p, 1));  // neighbours (0,0) and (10,10)
  // The tangent runs parallel to the line between the neighbours, here the diagonal, and each
  // handle is a third of its side's length, 10 / 3.
  double s = std::sqrt(0.5);
  EXPECT_NEAR(p.i[1].x, -s * 10 / 3, 1e-9);
  EXPECT_NEAR(p.i[1].y, -s * 10 / 3, 1e-9);
  EXPECT_NEAR(p.o[1].x, s * 10 / 3, 1e-9);
  // The vertex now has handles, so the toggle turns it back into a corner.
  ASSERT_TRUE(toggleVertexSmooth(p, 1));
  EXPECT_EQ(p.i[1], (Point{}));
  EXPECT_EQ(p.o[1], (Point{}));
  // An open path's end vertex stands in for its missing neighbour.
  ASSERT_TRUE(smoothVertex(p, 0));
  EXPECT_NEAR(p.i[0].x, 0, 1e-12);
  EXPECT_NEAR(p.o[0].x, 10.0 / 3, 1e-9);
}

TEST(PathEdit, NearestOnPath) {
  PathShape p = square(false);
  auto hit = nearestOnPath(p, {4, 1}, Matrix{}, 8);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->index, 0u);
  // Zero handles make a straight segment's parameter non-uniform along it.
  Point at = cubicPoint(p.segment(0), hit->at);
  EXPECT_NEAR(at.x, 4, 8.0 / 128);  // the search stops below tolerance / 128
  EXPECT_NEAR(at.y, 0, 1e-12);
  // The nearest side is the one at y = 10, 4.9 away and beyond the tolerance of 4.
  EXPECT_FALSE(nearestOnPath(p, {5, 5 + 0.1}, Matrix{}, 4));
  // Distances are measured after the linear part: at scale 4 the point is
  // 4 units away, beyond a tolerance of 3.
  EXPECT_TRUE(nearestOnPath(p, {4, 1}, Matrix{}, 3));
  EXPECT_FALSE(nearestOnPath(p, {4, 1}, Matrix{4, 0, 0, 4, 0, 0}, 3));
  auto end = nearestOnPath(p, {-1, -1}, Matrix{}, 8);
  ASSERT_TRUE(end);
  // A point beyond the start of an open path projects onto its first vertex.
  EXPECT_EQ(end->at, 0);
}

TEST(PathEdit, RectangleDirectionReversesTraversal) {
  PathShape fwd = rectanglePath({0, 0}, {10, 5}, 2);
  PathShape rev = rectanglePath({0, 0}, {10, 5}, 2, true);
  // A rounded corner takes two vertices, one at each end of its arc.
  ASSERT_EQ(fwd.size(), 8u);
  ASSERT_EQ(rev.size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(rev.v[k], fwd.v[7 - k]);
    // Going the other way swaps the roles of the in and out handles as well as the order of the
    // vertices.
    EXPECT_EQ(rev.i[k], fwd.o[7 - k]);
    EXPECT_EQ(rev.o[k], fwd.i[7 - k]);
  }
  EXPECT_LT(pathDistance(fwd, rev), 0.05);
  PathShape plain = rectanglePath({5, 5}, {5, 5}, 0);
  // The arguments are the centre and the half extents, so (5,5) with (5,5) spans 0 to 10.
  EXPECT_EQ(plain.v[0], (Point{0, 0}));
  EXPECT_EQ(plain.v[2], (Point{10, 10}));
  EXPECT_EQ(rectanglePath({0, 0}, {10, 5}, 99).v[0],
            (Point{-5, -5}));  // radius clamped to min(a, b)
}

TEST(PathEdit, EllipseHandles) {
  PathShape e = ellipsePath({0, 0}, {10, 20});
  EXPECT_EQ(e.v[0], (Point{0, -20}));
  // The path starts at the top and goes on to the right-hand vertex, so the first in handle points
  // left and the second out handle points down.
  EXPECT_NEAR(e.i[0].x, -kKappa * 10, 1e-12);
  EXPECT_NEAR(e.o[1].y, kKappa * 20, 1e-12);
  auto b = pathBounds(e);
  ASSERT_TRUE(b);
  EXPECT_NEAR(b->right, 10, 1e-3);
  EXPECT_NEAR(b->bottom, 20, 1e-3);
}

TEST(PathEdit, StarsAndPolygons) {
  StarValues s;
  s.outerRadius = 10;
  // Too few points for a star, so no path is returned.
  s.points = 2.4;
  EXPECT_FALSE(starPath(s));
  s.points = 150;
  // The point count is capped at 100, and a star has an outer and an inner vertex for each point.
  EXPECT_EQ(starPath(s)->size(), 200u);
  s.points = 5;
  s.innerRadius = 0;
  auto star = starPath(s);
  ASSERT_TRUE(star);
  EXPECT_NEAR(star->v[0].x, 0, 1e-9);
  EXPECT_NEAR(star->v[0].y, -10, 1e-9);
  // An inner radius of zero is replaced by half the outer one.
  EXPECT_NEAR(length(star->v[1]), 5, 1e-9);
  s.innerRadius = 40;  // clamped to the outer radius
  EXPECT_NEAR(length(starPath(s)->v[1]), 10, 1e-9);
  // A polygon has outer vertices only, so five points give five vertices instead of ten.
  s.star = false;
  s.rotation = 90;
  auto poly = starPath(s);
  ASSERT_EQ(poly->size(), 5u);
  // Without rotation the first vertex is at the top; 90 degrees carries it from (0,-10) to (10,0).
  EXPECT_NEAR(poly->v[0].x, 10, 1e-9);
  s.outerRadius = 0;
  EXPECT_FALSE(starPath(s));
}
