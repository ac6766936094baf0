/*
 * Converts between a gradient item's packed number list and sorted stops, and finds the colour at
 * a position. The list holds a position and three colour parts for each stop, followed, when there
 * is alpha, by a position and alpha for each stop. Reading gives nothing as soon as one check
 * fails, while writing builds on the existing item so that keys it does not set survive. Sampling
 * relies on stops being in position order, as reading leaves them.
 */
#include "engine/model/gradients.h"

#include <algorithm>

#include "engine/model/json_access.h"

namespace qm::model {

namespace {

// Refuses an `x` key, a true `s` and an `a` equal to 1. A missing or non-numeric `a` counts as
// static.
bool staticPlain(const Value& prop) {
  if (!prop.is_object() || prop.contains("x")) return false;
  if (const Value* s = prop.find("s"); s && s->is_bool() && s->as_bool()) return false;
  const Value& a = prop["a"];
  return !(a.is_number() && a.as_number() == 1);
}

// Components after the first two are ignored, so [10, 20, 0] reads as (10, 20).
std::optional<std::array<double, 2>> staticPoint(const Value& prop) {
  if (!staticPlain(prop)) return std::nullopt;
  const Value& k = prop["k"];
  if (!k.is_array() || k.size() < 2 || !isFinite(k.at(0)) || !isFinite(k.at(1)))
    return std::nullopt;
  return std::array<double, 2>{k.at(0).as_number(), k.at(1).as_number()};
}

}  // namespace

std::optional<Gradient> readGradient(const Value& item) {
  const Value& g = item["g"];
  if (!g.is_object() || !staticPlain(g) || !staticPlain(g["k"])) return std::nullopt;
  const Value& count = g["p"];
  // The range is checked before the cast, so n is from 2 to 16 and the index arithmetic below
  // stays small.
  if (!count.is_integer() || count.as_number() < kMinGradientStops ||
      count.as_number() > kMaxGradientStops)
    return std::nullopt;
  const std::size_t n = static_cast<std::size_t>(count.as_number());
  const Value& numbers = g["k"]["k"];
  // The length alone tells whether alpha is present: three stops take 12 numbers without it and 18
  // with it.
  if (!isNumberList(numbers) || (numbers.size() != 4 * n && numbers.size() != 6 * n))
    return std::nullopt;
  const bool hasAlpha = numbers.size() == 6 * n;
  Gradient out;
  out.t = item["t"].is_number() && item["t"].as_number() == 2 ? 2 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    GradientStop stop;
    stop.pos = numbers[4 * i].as_number();
    for (std::size_t c = 0; c < 3; ++c) stop.color[c] = numbers[4 * i + 1 + c].as_number();
    if (hasAlpha) {
      // Alpha pairs are matched by index and by exact position. writeGradient stores the same
      // double in both places, so its output passes this test.
      if (numbers[4 * n + 2 * i].as_number() != stop.pos) return std::nullopt;
      stop.alpha = numbers[4 * n + 2 * i + 1].as_number();
    }
    out.stops.push_back(stop);
  }
  // Sorting waits until each stop has its alpha, since the pairs are matched in stored order.
  std::stable_sort(out.stops.begin(), out.stops.end(),
                   [](const GradientStop& a, const GradientStop& b) { return a.pos < b.pos; });
  auto s = staticPoint(item["s"]);
  auto e = staticPoint(item["e"]);
  if (!s || !e) return std::nullopt;
  out.s = *s;
  out.e = *e;
  return out;
}

Value writeGradient(const Value& item, const Gradient& gradient) {
  std::vector<GradientStop> stops = gradient.stops;
  std::stable_sort(stops.begin(), stops.end(),
                   [](const GradientStop& a, const GradientStop& b) { return a.pos < b.pos; });
  std::vector<double> numbers;
  bool needAlpha = false;
  for (const GradientStop& stop : stops) {
    numbers.push_back(stop.pos);
    numbers.insert(numbers.end(), stop.color.begin(), stop.color.end());
    // One translucent stop makes every stop write an alpha pair, because the reader accepts only a
    // full set. If all alphas are within 1e-6 of 1 or above, none are written and they read back
    // as 1.
    if (stop.alpha < 1 - 1e-6) needAlpha = true;
  }
  if (needAlpha)
    for (const GradientStop& stop : stops) {
      numbers.push_back(stop.pos);
      numbers.push_back(stop.alpha);
    }
  // Starting from the existing objects keeps their other keys; only the stop count, the static
  // flag and the numbers are replaced.
  Value g = item["g"].is_object() ? item["g"] : Value::object();
  g = g.set("p", static_cast<double>(stops.size()));
  Value k = g["k"].is_object() ? g["k"] : Value::object();
  k = k.set("a", 0).set("k", numberList(numbers));
  g = g.set("k", std::move(k));
  return item.set("t", gradient.t == 2 ? 2 : 1)
      .set("g", std::move(g))
      .set("s", staticProp({gradient.s[0], gradient.s[1]}))
      .set("e", staticProp({gradient.e[0], gradient.e[1]}));
}

std::array<double, 4> gradientColorAt(const Gradient& gradient, double pos) {
  const auto& stops = gradient.stops;
  // No stops gives opaque black, and also protects the front and back calls below.
  if (stops.empty()) return {0, 0, 0, 1};
  auto rgba = [](const GradientStop& s) {
    return std::array<double, 4>{s.color[0], s.color[1], s.color[2], s.alpha};
  };
  if (pos <= stops.front().pos) return rgba(stops.front());
  if (pos >= stops.back().pos) return rgba(stops.back());
  for (std::size_t i = 1; i < stops.size(); ++i) {
    const GradientStop& a = stops[i - 1];
    const GradientStop& b = stops[i];
    // The first stop at or past pos closes the pair. Between stops at 0.2 and 0.6, position 0.3
    // gives f = 0.25. With two inner stops at 0.5, position 0.5 takes the earlier one's colour and
    // anything just past it starts from the later one, which makes a hard edge.
    if (pos > b.pos) continue;
    double span = b.pos - a.pos;
    double f = span > 0 ? (pos - a.pos) / span : 1;
    std::array<double, 4> ca = rgba(a), cb = rgba(b), out{};
    for (int c = 0; c < 4; ++c) out[c] = ca[c] + (cb[c] - ca[c]) * f;
    return out;
  }
  return rgba(stops.back());
}

}  // namespace qm::model
