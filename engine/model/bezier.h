// Cubic bezier math and the editor's path shape: evaluation, splitting,
// flattening, bounds, sampling and SVG path text. Pure numbers, no document
// access, so the canvas and the tools can call it on the pointer path.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/matrix.h"

namespace qm::model {

// One cubic segment by its four control points.
struct Cubic {
  Point p0, p1, p2, p3;
};

inline Point cubicPoint(const Cubic& c, double t) {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
  return {a * c.p0.x + b * c.p1.x + cc * c.p2.x + d * c.p3.x,
          a * c.p0.y + b * c.p1.y + cc * c.p2.y + d * c.p3.y};
}
// De Casteljau split at t: the left curve ends and the right curve starts at
// the point of parameter t; together they trace the original curve exactly.
std::pair<Cubic, Cubic> splitCubic(const Cubic& c, double t);

// Vertices with in and out tangents relative to their vertex, as a Lottie
// path stores them.
struct PathShape {
  std::vector<Point> v;
  std::vector<Point> i;
  std::vector<Point> o;
  bool closed = true;

  std::size_t size() const { return v.size(); }
  // Number of segments: closed paths have a segment back to the first vertex.
  std::size_t segmentCount() const;
  Cubic segment(std::size_t k) const;
  // Index of the vertex a segment ends at.
  std::size_t segmentEnd(std::size_t k) const { return k + 1 < v.size() ? k + 1 : 0; }
};

inline constexpr std::size_t kMinPathVertices = 2;
inline constexpr std::size_t kMaxPathVertices = 2000;

// 2 to 2000 vertices, equal list lengths, finite numbers.
bool isUsablePath(const PathShape& path);

// Points along the outline: per segment its start point only when the segment
// is straight (all four tangent numbers zero), else t = 0, 1/n, ..., (n-1)/n;
// an open path adds its last vertex.
std::vector<Point> flattenPath(const PathShape& path, int steps = 16);
std::optional<Bounds> pathBounds(const PathShape& path);
std::string pathToSvgData(const PathShape& path);
// A number as JavaScript writes it in a string (shortest round trip).
std::string formatJsNumber(double x);

// The flattened outline (16 steps per curved segment) mapped through the
// matrix, as a flat x0, y0, x1, y1, ... list. None for paths outside 2..2000
// vertices. The working buffer is reused between calls; the result is a copy.
std::optional<std::vector<double>> samplePath(const PathShape& path, const Matrix& m);
// The same sampling into the caller's buffer (grown as needed, never
// shrunk); returns the number of points written.
std::size_t samplePathInto(const PathShape& path, const Matrix& m, std::vector<double>& buffer);

// Cumulative chord lengths of a curve in any number of dimensions, sampled
// at 64 equal parameter steps, used to move along the curve at constant speed.
struct ArcLengthTable {
  static constexpr int kSteps = 64;
  std::array<double, kSteps + 1> cumulative{};
  double total() const { return cumulative[kSteps]; }
  // Curve parameter whose arc length is q of the whole (0 < q < 1).
  double parameterAt(double q) const;
};

// Per-dimension control values of an n-dimensional cubic.
struct CubicN {
  std::vector<double> p0, p1, p2, p3;
  std::vector<double> at(double t) const;
};
ArcLengthTable buildArcLengthTable(const CubicN& c);

}  // namespace qm::model
