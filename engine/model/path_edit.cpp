/*
 * Edits a path held as three parallel lists, vertices v and handles i and o, whose entries are
 * offsets from their vertex, and builds new outlines in the same form. The editing functions check
 * list lengths and indices before they write, so a refused call leaves the path untouched.
 * Smoothing runs from toggleVertexSmooth through smoothVertex to the neighbour and tangent
 * helpers, and deletion asks deleteVertexRefusal first. Hit testing moves the pointer to the
 * origin and halves curves recursively. No state is kept between calls.
 */
#include "engine/model/path_edit.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace qm::model {

namespace {
bool validSegment(const PathShape& path, std::size_t k) {
  return path.v.size() >= 2 && path.i.size() == path.v.size() && path.o.size() == path.v.size() &&
         k < path.segmentCount();
}
}  // namespace

// The split gives two cubics that trace the old curve, and their control points become handles
// again by subtracting the vertex they belong to. The outer handles are written before the insert
// because `end` indexes the lists as they are now.
std::optional<std::size_t> insertVertex(PathShape& path, std::size_t k, double t) {
  if (path.v.size() >= kMaxPathVertices || !validSegment(path, k)) return std::nullopt;
  // The negated range also refuses NaN.
  if (!(t > 0 && t < 1)) return std::nullopt;
  Cubic c = path.segment(k);
  auto [left, right] = splitCubic(c, t);
  std::size_t end = path.segmentEnd(k);
  path.o[k] = left.p1 - left.p0;
  path.i[end] = right.p2 - right.p3;
  Point u = left.p3;
  auto at = static_cast<std::ptrdiff_t>(k + 1);
  path.v.insert(path.v.begin() + at, u);
  path.i.insert(path.i.begin() + at, left.p2 - u);
  path.o.insert(path.o.begin() + at, right.p1 - u);
  return k + 1;
}

// The size limits are tested before the index, so a closed triangle answers ClosedTooSmall even
// for an index it does not have.
DeleteRefusal deleteVertexRefusal(const PathShape& path, std::size_t index) {
  std::size_t n = path.v.size();
  if (path.closed && n <= 3) return DeleteRefusal::ClosedTooSmall;
  if (!path.closed && n <= 2) return DeleteRefusal::OpenTooSmall;
  if (index >= n || path.i.size() != n || path.o.size() != n) return DeleteRefusal::OutOfRange;
  return DeleteRefusal::None;
}

// The neighbours keep their handles, so the segment that now joins them is a new curve, not a fit
// to the two it replaces.
bool deleteVertex(PathShape& path, std::size_t index) {
  if (deleteVertexRefusal(path, index) != DeleteRefusal::None) return false;
  auto at = static_cast<std::ptrdiff_t>(index);
  path.v.erase(path.v.begin() + at);
  path.i.erase(path.i.begin() + at);
  path.o.erase(path.o.begin() + at);
  return true;
}

bool bendSegment(PathShape& path, std::size_t k, double t, Point d) {
  if (!validSegment(path, k)) return false;
  // alpha and beta are the weights of the two inner control points at t. Moving them by d * alpha
  // / s and d * beta / s moves the curve point by d * (alpha² + beta²) / s, which is d. At t = 0.5
  // both weights are 0.375, s is 0.28125 and each handle moves by 4/3 of d. Near an end the factor
  // grows (about 34 at t = 0.01), and at 0 or 1 no handle can move the point, so s == 0 refuses.
  double alpha = 3 * (1 - t) * (1 - t) * t;
  double beta = 3 * (1 - t) * t * t;
  double s = alpha * alpha + beta * beta;
  if (s == 0) return false;
  std::size_t end = path.segmentEnd(k);
  path.o[k] = path.o[k] + d * (alpha / s);
  path.i[end] = path.i[end] + d * (beta / s);
  return true;
}

TangentMode tangentModeFromName(std::string_view name) {
  if (name == "independent") return TangentMode::Independent;
  if (name == "mirrored") return TangentMode::Mirrored;
  return TangentMode::Aligned;
}

void setHandle(Point& in, Point& out, HandleSide side, Point value, TangentMode mode) {
  Point& handle = side == HandleSide::In ? in : out;
  Point& opposite = side == HandleSide::In ? out : in;
  handle = value;
  if (mode == TangentMode::Independent) return;
  if (mode == TangentMode::Mirrored) {
    opposite = value * -1;
    return;
  }
  // Aligned turns the opposite handle to point directly away but keeps its length: value (3, 4)
  // with an opposite of length 10 gives (-6, -8). A value of almost no length has no direction, so
  // the opposite stays as it was.
  double len = length(value);
  if (len > 1e-9) opposite = value * (-length(opposite) / len);
}

bool setHandle(PathShape& path, std::size_t j, HandleSide side, Point value, TangentMode mode) {
  if (j >= path.v.size() || path.i.size() != path.v.size() || path.o.size() != path.v.size())
    return false;
  setHandle(path.i[j], path.o[j], side, value, mode);
  return true;
}

SmoothNeighbours smoothNeighbours(const PathShape& path, std::size_t j) {
  std::size_t n = path.v.size();
  SmoothNeighbours s{j, j};
  if (j > 0)
    s.prev = j - 1;
  else if (path.closed && n > 1)
    s.prev = n - 1;
  if (j + 1 < n)
    s.next = j + 1;
  else if (path.closed && n > 1)
    s.next = 0;
  return s;
}

// The handles lie along the line from prev to next, each a third as long as the distance to its
// neighbour: (0, 0), (3, 4), (6, 0) gives (-5/3, 0) and (5/3, 0). When prev and next coincide, as
// on a closed path of two vertices, the direction from prev to the vertex is used. At an open end
// the missing neighbour is the vertex itself, so that handle gets no length.
std::pair<Point, Point> smoothTangents(Point prev, Point vertex, Point next) {
  Point dir = next - prev;
  if (length(dir) < 1e-9) dir = vertex - prev;
  double len = length(dir);
  if (len == 0) return {Point{0, 0}, Point{0, 0}};
  Point unit = dir * (1 / len);
  double dp = length(vertex - prev), dn = length(next - vertex);
  return {unit * (-dp / 3), unit * (dn / 3)};
}

bool smoothVertex(PathShape& path, std::size_t j) {
  std::size_t n = path.v.size();
  if (j >= n || path.i.size() != n || path.o.size() != n) return false;
  SmoothNeighbours s = smoothNeighbours(path, j);
  std::tie(path.i[j], path.o[j]) = smoothTangents(path.v[s.prev], path.v[j], path.v[s.next]);
  return true;
}

bool toggleVertexSmooth(PathShape& path, std::size_t j) {
  if (j >= path.v.size() || path.i.size() != path.v.size() || path.o.size() != path.v.size())
    return false;
  bool hasHandle = path.i[j].x != 0 || path.i[j].y != 0 || path.o[j].x != 0 || path.o[j].y != 0;
  if (hasHandle) {
    path.i[j] = {0, 0};
    path.o[j] = {0, 0};
    return true;
  }
  return smoothVertex(path, j);
}

namespace {

// Branch and bound over one cubic already shifted so that the pointer is the origin. bestDistance
// starts at the distance to beat, and bestAt stays -1 while nothing has beaten it.
struct NearestSearch {
  double tolerance;
  double bestDistance;
  double bestAt = -1;

  void candidate(Point p, double at) {
    double d = length(p);
    if (d < bestDistance) {
      bestDistance = d;
      bestAt = at;
    }
  }

  // Distance from the origin to the control-point box (0 when inside).
  static double boxDistance(const Cubic& c, double& longer) {
    double l = std::min({c.p0.x, c.p1.x, c.p2.x, c.p3.x});
    double r = std::max({c.p0.x, c.p1.x, c.p2.x, c.p3.x});
    double t = std::min({c.p0.y, c.p1.y, c.p2.y, c.p3.y});
    double b = std::max({c.p0.y, c.p1.y, c.p2.y, c.p3.y});
    longer = std::max(r - l, b - t);
    double dx = l > 0 ? l : (r < 0 ? -r : 0);
    double dy = t > 0 ? t : (b < 0 ? -b : 0);
    return hypotenuse(dx, dy);
  }

  void search(const Cubic& c, double t0, double t1, int depth) {
    double longer = 0;
    // A cubic stays inside the box of its control points, so the box distance is a lower bound and
    // a half that cannot win is dropped.
    if (boxDistance(c, longer) >= bestDistance) return;
    auto [left, right] = splitCubic(c, 0.5);
    double mid = (t0 + t1) / 2;
    candidate(left.p3, mid);
    // The parameter range halves on each level and falls below 1e-7 at depth 24; small boxes stop
    // sooner.
    if (longer < tolerance / 128 || t1 - t0 < 1e-7 || depth > 60) return;
    search(left, t0, mid, depth + 1);
    search(right, mid, t1, depth + 1);
  }
};

}  // namespace

std::optional<PathHit> nearestOnPath(const PathShape& path, Point point, const Matrix& linear,
                                     double tolerance) {
  if (path.v.size() < 2 || path.i.size() != path.v.size() || path.o.size() != path.v.size())
    return std::nullopt;
  if (!(tolerance > 0)) return std::nullopt;
  std::optional<PathHit> best;
  double bestDistance = tolerance;
  for (std::size_t k = 0; k < path.segmentCount(); ++k) {
    Cubic c = path.segment(k);
    auto map = [&](Point p) { return applyLinear(linear, p - point); };
    Cubic m{map(c.p0), map(c.p1), map(c.p2), map(c.p3)};
    NearestSearch s{tolerance, bestDistance};
    // The search only tests midpoints, so the ends are tried here to let a hit on a vertex report
    // exactly 0 or 1. Ties keep the earlier segment: a vertex shared by segments 0 and 1 is
    // reported as segment 0 at 1.
    s.candidate(m.p0, 0);
    s.candidate(m.p3, 1);
    s.search(m, 0, 1, 0);
    if (s.bestAt >= 0 && s.bestDistance < bestDistance) {
      bestDistance = s.bestDistance;
      best = PathHit{k, s.bestAt};
    }
  }
  return best;
}

namespace {
// The walk now starts at the former last vertex, so a reversed ellipse begins at the left, not at
// the top.
PathShape reverse(PathShape path) {
  // Walking the other way round swaps each vertex's in and out tangents.
  std::reverse(path.v.begin(), path.v.end());
  std::reverse(path.i.begin(), path.i.end());
  std::reverse(path.o.begin(), path.o.end());
  std::swap(path.i, path.o);
  return path;
}
}  // namespace

PathShape ellipsePath(Point c, Point h, bool reversed) {
  double ka = kKappa * h.x, kb = kKappa * h.y;
  PathShape p;
  p.v = {{c.x, c.y - h.y}, {c.x + h.x, c.y}, {c.x, c.y + h.y}, {c.x - h.x, c.y}};
  p.i = {{-ka, 0}, {0, -kb}, {ka, 0}, {0, kb}};
  p.o = {{ka, 0}, {0, kb}, {-ka, 0}, {0, -kb}};
  p.closed = true;
  return reversed ? reverse(std::move(p)) : p;
}

PathShape rectanglePath(Point c, Point h, double roundness, bool reversed) {
  double a = h.x, b = h.y, x = c.x, y = c.y;
  // The radius is at most half the shorter side: half sizes 50 and 20 with roundness 30 give 20.
  // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
  double r =
      std::clamp(std::isfinite(roundness) ? roundness : 0.0, 0.0, std::max(0.0, std::min(a, b)));
  PathShape p;
  p.closed = true;
  if (r <= 0) {
    p.v = {{x - a, y - b}, {x + a, y - b}, {x + a, y + b}, {x - a, y + b}};
    p.i.assign(4, Point{});
    p.o.assign(4, Point{});
  } else {
    double k = kKappa * r;
    p.v = {{x - a + r, y - b}, {x + a - r, y - b}, {x + a, y - b + r}, {x + a, y + b - r},
           {x + a - r, y + b}, {x - a + r, y + b}, {x - a, y + b - r}, {x - a, y - b + r}};
    p.i = {{-k, 0}, {0, 0}, {0, -k}, {0, 0}, {k, 0}, {0, 0}, {0, k}, {0, 0}};
    p.o = {{0, 0}, {k, 0}, {0, 0}, {0, k}, {0, 0}, {-k, 0}, {0, 0}, {0, -k}};
  }
  return reversed ? reverse(std::move(p)) : p;
}

std::optional<PathShape> starPath(const StarValues& s) {
  // Fewer than 3 points are refused before rounding, so 2.9 gives none, while 4.6 becomes 5.
  if (!std::isfinite(s.points) || s.points < 3 || !(s.outerRadius > 0) ||
      !std::isfinite(s.outerRadius)) {
    return std::nullopt;
  }
  int count = static_cast<int>(std::clamp(std::round(s.points), 3.0, 100.0));
  double inner = 0;
  if (s.star) {
    double ir = s.innerRadius && std::isfinite(*s.innerRadius) ? *s.innerRadius : 0;
    // A missing, non-finite or zero inner radius becomes half the outer one; a negative one is
    // clamped to 0.
    inner = ir == 0 ? s.outerRadius * 0.5 : std::clamp(ir, 0.0, s.outerRadius);
  }
  int vertices = s.star ? 2 * count : count;
  PathShape p;
  p.closed = true;
  // Odd vertices of a star take the inner radius. Five points make ten vertices 36 degrees apart,
  // the first at -90 degrees plus the rotation.
  for (int k = 0; k < vertices; ++k) {
    double radius = s.star && (k % 2 == 1) ? inner : s.outerRadius;
    SinCos alpha = sinCosDegrees(-90 + s.rotation + k * 360.0 / vertices);
    p.v.push_back({s.centre.x + radius * alpha.cos, s.centre.y + radius * alpha.sin});
  }
  p.i.assign(p.v.size(), Point{});
  p.o.assign(p.v.size(), Point{});
  return p;
}

}  // namespace qm::model
