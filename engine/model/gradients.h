// Gradient fills and strokes: reading the stop list the panels edit, writing
// it back, and the colour between stops.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "engine/json/value.h"

namespace qm::model {

using json::Value;

constexpr int kMinGradientStops = 2;
constexpr int kMaxGradientStops = 16;

struct GradientStop {
  double pos = 0;
  std::array<double, 3> color{0, 0, 0};
  double alpha = 1;
};

struct Gradient {
  int t = 1;                        // 1 linear, 2 radial
  std::vector<GradientStop> stops;  // sorted by position
  std::array<double, 2> s{0, 0};
  std::array<double, 2> e{0, 0};
};

// The gradient of a `gf` / `gs` item when it is static, expression-free, not
// split, finite, with alpha stops at the colour stops' positions and static
// two-number points; none otherwise.
std::optional<Gradient> readGradient(const Value& item);
// The item with the gradient written back (alpha stops only when needed).
Value writeGradient(const Value& item, const Gradient& gradient);
// The colour [r, g, b, a] at a position: linear between stops, the end colour outside.
std::array<double, 4> gradientColorAt(const Gradient& gradient, double pos);

}  // namespace qm::model
