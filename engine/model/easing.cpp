/*
 * Evaluates and splits cubic timing curves and looks up the named presets. Time progress is first
 * turned into a curve parameter by bisection on the x axis, and that parameter is then put through
 * the y axis to give the value progress; both easing and splitting go this way. The preset lookups
 * scan one static table, and nothing here keeps state that changes.
 */
#include "engine/model/easing.h"

#include <cmath>

namespace qm::model {

double easingAxis(double u, double a, double b) {
  double v = 1 - u;
  return 3 * v * v * u * a + 3 * v * u * u * b + u * u * u;
}

namespace {

// Curve parameter whose x is p, by bisection on [0, 1].
double invertX(double p, double x1, double x2, int steps) {
  // Bisection relies on x rising with the parameter, which holds while x1 and x2 lie within 0..1.
  // A p below 0 or above 1 then ends next to that end of the interval. Twenty halvings leave it
  // about one millionth wide.
  double lo = 0, hi = 1;
  for (int k = 0; k < steps; ++k) {
    double mid = (lo + hi) / 2;
    if (easingAxis(mid, x1, x2) < p) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2;
}

double lerp1(double a, double b, double t) { return a + (b - a) * t; }

// A half with almost no extent on an axis cannot be rescaled to 0..1, so the caller's fallback
// stands in for the division.
double quotient(double num, double den, double fallback) {
  return std::abs(den) < 1e-9 ? fallback : num / den;
}

}  // namespace

double easeProgress(double p, const EasingCurve& c) {
  double u = invertX(p, c.x1, c.x2, 20);
  return easingAxis(u, c.y1, c.y2);
}

EasingSplit splitEasing(double p, const EasingCurve& c) {
  EasingSplit out;
  double h = invertX(p, c.x1, c.x2, 30);
  out.timeParameter = h;
  // De Casteljau on both axes; the control polygons are (0, x1, x2, 1) and
  // (0, y1, y2, 1).
  auto split = [h](double c1, double c2, double& A, double& B, double& C, double& D, double& E,
                   double& W) {
    A = lerp1(0, c1, h);
    B = lerp1(c1, c2, h);
    C = lerp1(c2, 1, h);
    D = lerp1(A, B, h);
    E = lerp1(B, C, h);
    // The last interpolation is the curve point at h, where the two halves meet; D and E are the
    // handles on either side of it.
    W = lerp1(D, E, h);
  };
  double A, B, C, D, E, w;
  double Ay, By, Cy, Dy, Ey, a;
  split(c.x1, c.x2, A, B, C, D, E, w);
  split(c.y1, c.y2, Ay, By, Cy, Dy, Ey, a);
  (void)B;
  (void)By;
  out.valueProgress = a;
  // Each half is rescaled to run from (0, 0) to (1, 1). The straight curve (0, 0, 1, 1) split at
  // 0.5 has A 0, D 0.25, E 0.75, C 1 and w 0.5, giving (0, 0, 0.5, 0.5) and (0.5, 0.5, 1, 1), both
  // still straight.
  out.first = {quotient(A, w, 0), quotient(Ay, a, 0), quotient(D, w, 1), quotient(Dy, a, 1)};
  out.second = {quotient(E - w, 1 - w, 0), quotient(Ey - a, 1 - a, 0), quotient(C - w, 1 - w, 1),
                quotient(Cy - a, 1 - a, 1)};
  return out;
}

const std::array<EasingPresetInfo, 5>& easingPresets() {
  static const std::array<EasingPresetInfo, 5> presets{{
      {EasingPreset::Linear, "linear", "Linear", {0, 0, 1, 1}},
      {EasingPreset::EaseIn, "easeIn", "Ease in", {0.42, 0, 1, 1}},
      {EasingPreset::EaseOut, "easeOut", "Ease out", {0, 0, 0.58, 1}},
      {EasingPreset::EaseInOut, "easeInOut", "Ease in out", {0.333, 0, 0.667, 1}},
      {EasingPreset::Hold, "hold", "Hold", {0, 0, 1, 1}},
  }};
  return presets;
}

std::optional<EasingPreset> easingPresetFromId(std::string_view id) {
  for (const auto& p : easingPresets()) {
    if (p.id == id) return p.preset;
  }
  return std::nullopt;
}

const EasingPresetInfo& easingPresetInfo(EasingPreset preset) {
  for (const auto& p : easingPresets()) {
    if (p.preset == preset) return p;
  }
  return easingPresets()[0];
}

std::string_view easingClassName(EasingClass c) {
  switch (c) {
    case EasingClass::Hold:
      return "hold";
    case EasingClass::Linear:
      return "linear";
    case EasingClass::Eased:
      break;
  }
  return "eased";
}

// The Hold preset's curve passes too, as its row has the same numbers as Linear; this test cannot
// tell the two apart.
bool isLinearCurve(const EasingCurve& c) {
  return std::abs(c.x1) < 0.001 && std::abs(c.y1) < 0.001 && std::abs(c.x2 - 1) < 0.001 &&
         std::abs(c.y2 - 1) < 0.001;
}

}  // namespace qm::model
