// Temporal easing curves: the cubic from (0, 0) to (1, 1) over (time
// progress, value progress) whose inner control points are a key's out and
// in handles, the split used to insert a key without changing the motion,
// and the presets offered in menus.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qm::model {

struct EasingCurve {
  double x1 = 0;
  double y1 = 0;
  double x2 = 1;
  double y2 = 1;
};

// B(u, a, b) = 3(1-u)^2 u a + 3(1-u) u^2 b + u^3: one axis of the curve.
double easingAxis(double u, double a, double b);

// Value progress for time progress p: the x curve is inverted by 20
// bisection steps. Handles are not clamped, so y values overshoot.
double easeProgress(double p, const EasingCurve& curve);

// Splitting a segment's curve at time progress p into the curves of the two
// halves, keeping the motion unchanged (30 bisection steps). `valueProgress`
// is how far the value has moved at p.
struct EasingSplit {
  EasingCurve first;
  EasingCurve second;
  double timeParameter = 0;  // the curve parameter h with Bx(h) = p
  double valueProgress = 0;
};
EasingSplit splitEasing(double p, const EasingCurve& curve);

enum class EasingPreset { Linear, EaseIn, EaseOut, EaseInOut, Hold };

struct EasingPresetInfo {
  EasingPreset preset;
  std::string_view id;
  std::string_view label;  // catalogue source string
  EasingCurve curve;       // unused for hold
};

// In menu order.
const std::array<EasingPresetInfo, 5>& easingPresets();
std::optional<EasingPreset> easingPresetFromId(std::string_view id);
const EasingPresetInfo& easingPresetInfo(EasingPreset preset);

enum class EasingClass { Hold, Linear, Eased };
std::string_view easingClassName(EasingClass c);
// Linear when every handle number is within 0.001 of the straight line's.
bool isLinearCurve(const EasingCurve& curve);

}  // namespace qm::model
