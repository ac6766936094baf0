/*
 * Evaluates path outlines as cubic segments and turns them into points, bounds, flat coordinate
 * lists and SVG text. One template walks the outline for the point list, the bounds and the
 * sampled buffer, so all three follow the same rules about which points a path yields. Separately,
 * an n-dimensional cubic is measured into a table of running chord lengths, which then turns a
 * fraction of the length into a curve parameter.
 */
#include "engine/model/bezier.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/json/value.h"

namespace qm::model {

// Three rounds of interpolation give the split point u. Both halves store that same u, so no gap
// can open between them. With x values 0, 0, 8, 8 and t = 0.5: a, b, d = 0, 4, 8, then e, f = 2,
// 6, then u = 4.
std::pair<Cubic, Cubic> splitCubic(const Cubic& c, double t) {
  Point a = lerp(c.p0, c.p1, t);
  Point b = lerp(c.p1, c.p2, t);
  Point d = lerp(c.p2, c.p3, t);
  Point e = lerp(a, b, t);
  Point f = lerp(b, d, t);
  Point u = lerp(e, f, t);
  return {Cubic{c.p0, a, e, u}, Cubic{u, f, d, c.p3}};
}

// Three vertices give three segments when closed and two when open; a lone vertex gives none even
// when closed.
std::size_t PathShape::segmentCount() const {
  if (v.size() < 2) return 0;
  return closed ? v.size() : v.size() - 1;
}

// Tangents are offsets, so they are added to their own vertex: the out tangent of the start, the
// in tangent of the end. k must be below segmentCount(), and i and o must be as long as v; neither
// is checked here.
Cubic PathShape::segment(std::size_t k) const {
  std::size_t n = segmentEnd(k);
  return {v[k], v[k] + o[k], v[n] + i[n], v[n]};
}

bool isUsablePath(const PathShape& path) {
  std::size_t n = path.v.size();
  if (n < kMinPathVertices || n > kMaxPathVertices) return false;
  if (path.i.size() != n || path.o.size() != n) return false;
  for (std::size_t k = 0; k < n; ++k) {
    for (const Point& p : {path.v[k], path.i[k], path.o[k]}) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
  }
  return true;
}

namespace {

// Exact zeros are required. A segment whose tangents merely lie along its chord is still sampled
// as a curve.
bool straight(const PathShape& path, std::size_t k) {
  std::size_t n = path.segmentEnd(k);
  return path.o[k].x == 0 && path.o[k].y == 0 && path.i[n].x == 0 && path.i[n].y == 0;
}

// Calls emit(point) for every flattened point; the one loop serves the point
// list, the bounds and the sampled buffer.
template <typename Emit>
void forEachFlattened(const PathShape& path, int steps, Emit&& emit) {
  std::size_t n = path.v.size();
  // Segments index i and o by vertex number, so lists of unequal length emit nothing.
  if (n == 0 || path.i.size() != n || path.o.size() != n) return;
  if (steps < 1) steps = 1;
  std::size_t segments = path.segmentCount();
  for (std::size_t k = 0; k < segments; ++k) {
    if (straight(path, k)) {
      emit(path.v[k]);
      continue;
    }
    Cubic c = path.segment(k);
    // Stops short of t = 1, because the next segment, or the last line of this function, emits
    // that point.
    for (int s = 0; s < steps; ++s) emit(cubicPoint(c, static_cast<double>(s) / steps));
  }
  // A closed outline ends on the point it began with, so nothing is added. A single closed vertex
  // has no segments and is emitted here instead.
  if (!path.closed || n == 1) emit(path.v[n - 1]);
}

}  // namespace

std::vector<Point> flattenPath(const PathShape& path, int steps) {
  std::vector<Point> out;
  forEachFlattened(path, steps, [&](Point p) { out.push_back(p); });
  return out;
}

std::optional<Bounds> pathBounds(const PathShape& path) {
  std::optional<Bounds> b;
  forEachFlattened(path, 16, [&](Point p) { unite(b, p); });
  // The box encloses the sampled points rather than the exact extremes of the curves.
  if (!b || !std::isfinite(b->left) || !std::isfinite(b->top) || !std::isfinite(b->right) ||
      !std::isfinite(b->bottom)) {
    return std::nullopt;
  }
  return b;
}

std::size_t samplePathInto(const PathShape& path, const Matrix& m, std::vector<double>& buffer) {
  std::size_t n = path.v.size();
  if (n < kMinPathVertices || n > kMaxPathVertices || path.i.size() != n || path.o.size() != n)
    return 0;
  // Room for 16 points of two numbers per vertex plus one final point. The writes below are
  // unchecked, so this 16 must match the step count passed to forEachFlattened. Two closed
  // vertices write 64 numbers into a capacity of 66.
  std::size_t capacity = n * 16 * 2 + 2;
  if (buffer.size() < capacity) buffer.resize(capacity);
  std::size_t used = 0;
  double* out = buffer.data();
  if (isIdentityMatrix(m)) {
    forEachFlattened(path, 16, [&](Point p) {
      out[used++] = p.x;
      out[used++] = p.y;
    });
  } else {
    forEachFlattened(path, 16, [&](Point p) {
      Point q = applyMatrix(m, p);
      out[used++] = q.x;
      out[used++] = q.y;
    });
  }
  return used / 2;
}

std::optional<std::vector<double>> samplePath(const PathShape& path, const Matrix& m) {
  std::size_t n = path.v.size();
  if (n < kMinPathVertices || n > kMaxPathVertices || path.i.size() != n || path.o.size() != n)
    return std::nullopt;
  // One growing buffer: sampling runs on every pointer move over big outlines.
  thread_local std::vector<double> buffer;
  // The buffer may still hold the tail of a longer path, so only the first count * 2 numbers are
  // copied out.
  std::size_t count = samplePathInto(path, m, buffer);
  return std::vector<double>(buffer.begin(),
                             buffer.begin() + static_cast<std::ptrdiff_t>(count * 2));
}

std::string formatJsNumber(double x) {
  // JSON has no form for NaN or infinities, so they are handled before the JSON writer is used.
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  std::string out;
  json::write_number(out, x);
  return out;
}

std::string pathToSvgData(const PathShape& path) {
  std::size_t n = path.v.size();
  if (n == 0 || path.i.size() != n || path.o.size() != n) return "";
  auto pt = [](Point p) { return formatJsNumber(p.x) + " " + formatJsNumber(p.y); };
  std::string out = "M " + pt(path.v[0]);
  for (std::size_t k = 0; k < path.segmentCount(); ++k) {
    Cubic c = path.segment(k);
    out += " C " + pt(c.p1) + " " + pt(c.p2) + " " + pt(c.p3);
  }
  if (path.closed) out += " Z";
  return out;
}

// The result has as many components as p0; p1, p2 and p3 must have at least that many.
std::vector<double> CubicN::at(double t) const {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  std::vector<double> out(p0.size());
  for (std::size_t k = 0; k < p0.size(); ++k)
    out[k] = a * p0[k] + b * p1[k] + c * p2[k] + d * p3[k];
  return out;
}

// Entry s is the chord length from the start to parameter s / 64. Entries never decrease for
// finite input, which the search in parameterAt relies on.
ArcLengthTable buildArcLengthTable(const CubicN& c) {
  ArcLengthTable table;
  std::vector<double> prev = c.p0;
  double total = 0;
  table.cumulative[0] = 0;
  for (int s = 1; s <= ArcLengthTable::kSteps; ++s) {
    std::vector<double> cur = c.at(static_cast<double>(s) / ArcLengthTable::kSteps);
    double sq = 0;
    for (std::size_t k = 0; k < cur.size(); ++k) sq += (cur[k] - prev[k]) * (cur[k] - prev[k]);
    total += std::sqrt(sq);
    table.cumulative[static_cast<std::size_t>(s)] = total;
    prev = std::move(cur);
  }
  return table;
}

double ArcLengthTable::parameterAt(double q) const {
  double target = q * total();
  std::size_t index = 0;
  while (index < static_cast<std::size_t>(kSteps) && cumulative[index] < target) ++index;
  // The target is zero or less, as for a curve of no length; there is no earlier entry to
  // interpolate from.
  if (index == 0) return 0;
  double before = cumulative[index - 1];
  double span = cumulative[index] - before;
  double fraction = span > 0 ? (target - before) / span : 0;
  // If entries 9 and 10 are 4 and 6 and the target is 5, index is 10, fraction is 0.5 and the
  // result is 9.5 / 64.
  return (static_cast<double>(index) - 1 + fraction) / kSteps;
}

}  // namespace qm::model
