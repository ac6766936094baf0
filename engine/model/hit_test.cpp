/*
 * Decides whether a canvas point touches a layer. The point and the tolerance are first brought
 * into the layer's local space. A layer's own containment function then answers if it has one;
 * otherwise paths and stars get an outline test and other types a plain ellipse or box formula.
 * The outline test joins distance to the edges with an even-odd count of edges crossed by a ray to
 * the right. The array functions apply the same two ideas to points stored as x, y pairs.
 */
#include "engine/model/hit_test.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qm::model {

bool nearSegment(Point p, Point a, Point b, double tolerance) {
  // Both ends beyond the tolerance box on the same side: cannot be near.
  if ((a.x < p.x - tolerance && b.x < p.x - tolerance) ||
      (a.x > p.x + tolerance && b.x > p.x + tolerance) ||
      (a.y < p.y - tolerance && b.y < p.y - tolerance) ||
      (a.y > p.y + tolerance && b.y > p.y + tolerance)) {
    return false;
  }
  Point ab = b - a;
  double len2 = dot(ab, ab);
  // t is the place of the nearest point along the segment, clamped to its ends. For a segment from
  // (0, 0) to (10, 0) and point (13, 4), t is 1.3, cut to 1, so the squared distance is 9 + 16 =
  // 25. A segment of no length uses t = 0 and measures to its single point.
  double t = len2 > 0 ? dot(p - a, ab) / len2 : 0;
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  Point q = a + ab * t;
  double dx = p.x - q.x, dy = p.y - q.y;
  double d2 = dx * dx + dy * dy;
  double tol2 = tolerance * tolerance;
  // Squares avoid a root, but they can round either way near a tie, so hypotenuse decides there.
  // Its strict comparison means a computed distance equal to the tolerance misses. A zero
  // tolerance skips this branch, and a point exactly on the segment still hits.
  if (std::isnormal(tol2) && std::abs(d2 - tol2) <= 8 * DBL_EPSILON * tol2) {
    return hypotenuse(dx, dy) < tolerance;
  }
  return d2 <= tol2;
}

bool insideEvenOdd(const double* xy, std::size_t count, Point p) {
  bool inside = false;
  if (count < 3) return false;
  // j trails k and starts at the last point, so the closing edge is included without repeating the
  // first point.
  for (std::size_t k = 0, j = count - 1; k < count; j = k++) {
    double xk = xy[2 * k], yk = xy[2 * k + 1];
    double xj = xy[2 * j], yj = xy[2 * j + 1];
    // Counting one end as above and the other as not above makes a vertex shared by two edges
    // count correctly. It also skips horizontal edges, so the division below never has a zero
    // divisor.
    if ((yk > p.y) != (yj > p.y)) {
      double x = xk + (p.y - yk) * (xj - xk) / (yj - yk);
      if (p.x < x) inside = !inside;
    }
  }
  return inside;
}

bool nearPolyline(const double* xy, std::size_t count, bool closed, Point p, double tolerance) {
  if (count == 0) return false;
  // A lone point is tested as a segment of no length.
  if (count == 1) return nearSegment(p, {xy[0], xy[1]}, {xy[0], xy[1]}, tolerance);
  for (std::size_t k = 0; k + 1 < count; ++k) {
    if (nearSegment(p, {xy[2 * k], xy[2 * k + 1]}, {xy[2 * k + 2], xy[2 * k + 3]}, tolerance))
      return true;
  }
  if (closed) {
    std::size_t l = count - 1;
    if (nearSegment(p, {xy[2 * l], xy[2 * l + 1]}, {xy[0], xy[1]}, tolerance)) return true;
  }
  return false;
}

bool pathContains(const PathShape& path, Point p, double tolerance) {
  // The same edges as the flattened outline (16 steps per curved segment),
  // segment by segment: a segment whose control box is out of reach of the
  // point's tolerance and cannot cross the ray to its right is skipped
  // without sampling (the curve stays inside its control box).
  std::size_t n = path.v.size();
  if (n < kMinPathVertices || n > kMaxPathVertices || path.i.size() != n || path.o.size() != n)
    return false;
  bool inside = false;
  bool near = false;
  // At most 17 entries are used: 16 samples and the end point.
  Point pts[18];
  std::size_t segments = path.segmentCount();
  for (std::size_t k = 0; k < segments && !near; ++k) {
    Cubic c = path.segment(k);
    double minX = std::min({c.p0.x, c.p1.x, c.p2.x, c.p3.x}),
           maxX = std::max({c.p0.x, c.p1.x, c.p2.x, c.p3.x});
    double minY = std::min({c.p0.y, c.p1.y, c.p2.y, c.p3.y}),
           maxY = std::max({c.p0.y, c.p1.y, c.p2.y, c.p3.y});
    bool reach = p.x >= minX - tolerance && p.x <= maxX + tolerance && p.y >= minY - tolerance &&
                 p.y <= maxY + tolerance;
    // A segment too far away to be near can still cross the ray, and leaving it out would flip the
    // inside result. The limits on y follow the same half-open rule as the edge test below.
    bool crossing = path.closed && maxX >= p.x && !(minY > p.y) && !(maxY <= p.y);
    if (!reach && !crossing) continue;
    std::size_t count = 0;
    std::size_t end = path.segmentEnd(k);
    if (path.o[k].x == 0 && path.o[k].y == 0 && path.i[end].x == 0 && path.i[end].y == 0) {
      pts[count++] = c.p0;
    } else {
      for (int s = 0; s < 16; ++s) pts[count++] = cubicPoint(c, s / 16.0);
    }
    pts[count++] = c.p3;
    for (std::size_t e = 0; e + 1 < count; ++e) {
      Point a = pts[e], b = pts[e + 1];
      if (crossing && (b.y > p.y) != (a.y > p.y)) {
        double x = b.x + (p.y - b.y) * (a.x - b.x) / (a.y - b.y);
        if (p.x < x) inside = !inside;
      }
      // Stopping here leaves the crossing count unfinished, which does no harm because near alone
      // settles the result.
      if (reach && nearSegment(p, a, b, tolerance)) {
        near = true;
        break;
      }
    }
  }
  // An open path is hit only along its line, while a closed one is also hit anywhere inside.
  return near || (path.closed && inside);
}

bool hitTest(const LayerGeometry& g, Point canvasPoint, double tolerance) {
  Point p = geometryToLocal(g, canvasPoint);
  // The smaller scale gives the larger local tolerance: with scale (2, 0.5), a tolerance of 4
  // becomes 8 local units. A zero scale leaves the tolerance unscaled.
  double minScale = std::min(std::abs(g.transform.scale.x), std::abs(g.transform.scale.y));
  double localTolerance = minScale > 0 ? tolerance / minScale : tolerance;
  if (g.containsLocal) return (*g.containsLocal)(p, localTolerance);
  if ((g.type == GeometryType::Path || g.type == GeometryType::Star) && g.path) {
    // The larger of stroke radius and tolerance is used, not their sum, so a wide stroke gains no
    // extra margin.
    double tol = std::max(g.strokeRadius, localTolerance);
    auto b = g.pathBounds ? g.pathBounds : pathBounds(*g.path);
    if (!b) return false;
    // A cheap refusal before any curve is sampled; the box is widened by tol so that near misses
    // still reach the full test.
    if (p.x < b->left - tol || p.x > b->right + tol || p.y < b->top - tol || p.y > b->bottom + tol)
      return false;
    return pathContains(*g.path, p, tol);
  }
  double hw = g.size.x / 2, hh = g.size.y / 2;
  double dx = p.x - g.center.x, dy = p.y - g.center.y;
  if (g.type == GeometryType::Ellipse) {
    // A flat ellipse has no inside, and returning here avoids dividing by zero.
    if (hw == 0 || hh == 0) return false;
    return (dx / hw) * (dx / hw) + (dy / hh) * (dy / hh) <= 1;
  }
  // Like the ellipse, the box is tested at its exact size without tolerance. The absolute values
  // let a negative size work too.
  return std::abs(dx) <= std::abs(hw) && std::abs(dy) <= std::abs(hh);
}

}  // namespace qm::model
