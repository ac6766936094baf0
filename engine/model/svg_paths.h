// Absolute SVG path segments (M, L, H, V, C, Q, Z, as the page's path parser hands them
// over) turned into Lottie subpaths: vertices with in and out tangents.
#pragma once

#include <optional>
#include <vector>

#include "engine/json/value.h"
#include "engine/model/matrix.h"

namespace qm::model {

using json::Value;

// Longest subpath an imported element may have.
constexpr std::size_t kMaxSvgSubpathVertices = 2000;

struct SvgSubpath {
  std::vector<Point> v, in, out;  // tangents relative to their vertex
  bool closed = false;
};

// The element's subpaths (those with fewer than two vertices dropped), or none when the
// element is rejected: an unsupported command, a non-finite number, or a subpath longer
// than kMaxSvgSubpathVertices.
std::optional<std::vector<SvgSubpath>> svgSubpaths(const Value& segments);

SvgSubpath transformSubpath(const SvgSubpath& path, const Matrix& m);
// Vertices and control points, mapped by m.
void uniteSubpathBounds(std::optional<Bounds>& into, const SvgSubpath& path, const Matrix& m);
// The Lottie path value {i, o, v, c}.
Value lottiePath(const SvgSubpath& path);

// An SVG matrix [a, b, c, d, e, f]; identity for anything else.
Matrix svgMatrix(const Value& list);

}  // namespace qm::model
