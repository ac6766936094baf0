/*
 * Builds the Lottie fill and stroke items for one SVG node. svgFillItem and svgStrokeItem first
 * resolve the paint to a colour or a gradient definition, then paintItem writes a solid item or
 * passes the gradient to gradientItem, which maps it into the items' space. A paint that draws
 * nothing gives no item, and features that cannot be carried over set the context's partial flag
 * while the rest is still built.
 */
#include "engine/model/svg_paint.h"

#include <cmath>

#include "engine/model/gradients.h"
#include "engine/model/json_access.h"
#include "engine/model/messages.h"
#include "engine/model/svg_paths.h"

namespace qm::model {

namespace {

// Exactly one of the two is set by resolvePaint, and paintItem relies on that when it reads the
// gradient.
struct Resolved {
  std::optional<Value> gradient;             // the tree's gradient definition
  std::optional<std::vector<double>> color;  // rgba
};

// None has two meanings: a null paint, or a null fallback, is a plain "no paint" and leaves
// partial alone, while a reference that leads nowhere sets it. The fallback is consulted only when
// the referenced gradient is not found.
std::optional<Resolved> resolvePaint(const Value& paint, const Value& gradients, bool* partial) {
  if (paint.is_null()) return std::nullopt;
  if (const Value* c = paint.find("c")) return Resolved{std::nullopt, numbersOf(*c)};
  if (const Value* url = paint.find("url")) {
    if (const Value* g = gradients.find(url->as_string())) return Resolved{*g, std::nullopt};
    if (const Value* fb = paint.find("fb")) {
      if (fb->is_null()) return std::nullopt;
      if (const Value* c = fb->find("c")) return Resolved{std::nullopt, numbersOf(*c)};
    }
  }
  *partial = true;
  return std::nullopt;
}

Matrix translateScale(double x, double y, double sx, double sy) { return {sx, 0, 0, sy, x, y}; }

// The gradient written onto the item, or the solid colour it degenerates to.
Value gradientItem(Value item, const Value& def, const SvgPaintContext& ctx, bool stroke) {
  // A null Value is returned when no stop survives, and the callers turn that into no item.
  Gradient g;
  for (const Value& s : def["stops"].items()) {
    std::vector<double> c = numbersOf(s["c"]);
    if (c.size() < 4) continue;
    g.stops.push_back({s["o"].as_number(), {c[0], c[1], c[2]}, c[3]});
  }
  Matrix m = ctx.toItems;
  // Bounding-box units run from 0 to 1 across the shape, so with left 10 and width 40 a coordinate
  // of 0.5 lands on 30. The gradient's own matrix is multiplied in last and so applies first,
  // inside those units. A box without width or height offers no such mapping, and clearing the
  // stops drops the paint.
  if (def["bbox"].as_bool(true)) {
    const auto& b = ctx.ownBounds;
    if (!b || !(b->width() > 1e-12) || !(b->height() > 1e-12)) {
      *ctx.partial = true;
      g.stops.clear();
    } else {
      m = multiplyMatrix(m, translateScale(b->left, b->top, b->width(), b->height()));
    }
  }
  m = multiplyMatrix(m, svgMatrix(def["m"]));
  if (def["spread"].as_bool()) *ctx.partial = true;
  std::optional<std::pair<Point, Point>> ends;
  if (def["t"].as_string() == "radial") {
    g.t = 2;
    if (def["focal"].as_bool()) *ctx.partial = true;
    // The matrix keeps a circle round only if its two columns are perpendicular and equally long.
    // Otherwise the ellipse is replaced by a circle of equal area: scales of 4 and 9 multiply the
    // radius by 6.
    bool uniform = std::abs(m.a * m.c + m.b * m.d) < 1e-8 &&
                   std::abs(std::hypot(m.a, m.b) - std::hypot(m.c, m.d)) < 1e-8;
    if (!uniform) *ctx.partial = true;
    Point s = applyMatrix(m, {def["cx"].as_number(), def["cy"].as_number()});
    double r = def["r"].as_number() * std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    // A radial gradient is stored as its centre and one point on the rim, so any direction would
    // do for the second point.
    ends = std::make_pair(s, Point{s.x + r, s.y});
  } else {
    ends = mapLinearGradient({def["x1"].as_number(), def["y1"].as_number()},
                             {def["x2"].as_number(), def["y2"].as_number()}, m);
  }
  // Must come before the degenerate case, which reads the last stop.
  if (g.stops.empty()) return Value();
  bool degenerate = !ends || !std::isfinite(ends->first.x) || !std::isfinite(ends->first.y) ||
                    !std::isfinite(ends->second.x) || !std::isfinite(ends->second.y) ||
                    length(ends->second - ends->first) < 1e-8;
  // A gradient with no length is painted in its last stop's colour, as SVG prescribes. That stop's
  // alpha moves into the item's opacity: 50 with an alpha of 0.5 becomes 25.
  if (degenerate) {
    const GradientStop& last = g.stops.back();
    double o = item["o"]["k"].as_number(100) * last.alpha;
    return item.set("ty", stroke ? "st" : "fl")
        .set("c", staticProp({last.color[0], last.color[1], last.color[2], 1}))
        .set("o", staticProp(Value(o)));
  }
  g.s = {ends->first.x, ends->first.y};
  g.e = {ends->second.x, ends->second.y};
  return writeGradient(item.set("ty", stroke ? "gs" : "gf"), g);
}

Value paintItem(const Value& node, const Resolved& paint, const SvgPaintContext& ctx, bool stroke,
                double opacity) {
  // The opacity is written first because gradientItem reads it back from the item.
  Value item = Value::object({{"ty", stroke ? "st" : "fl"},
                              {"nm", tr(stroke ? "描边" : "填充")},
                              {"o", staticProp(Value(opacity * 100))}});
  if (!stroke) item = item.set("r", node["evenOdd"].as_bool() ? 2 : 1);
  if (paint.color) {
    const auto& c = *paint.color;
    double alpha = c.size() > 3 ? c[3] : 1;
    // The colour is stored opaque and its alpha is folded into the opacity, so opacity 0.5 with
    // alpha 0.5 gives 25.
    return item.set("c", staticProp({c[0], c[1], c[2], 1}))
        .set("o", staticProp(Value(opacity * alpha * 100)));
  }
  return gradientItem(item, *paint.gradient, ctx, stroke);
}

}  // namespace

// Lines of equal colour stand perpendicular to the gradient vector, and a skew or uneven scale
// breaks that if both ends are simply mapped. The new vector is therefore the normal of the mapped
// lines, scaled by k so that the last colour still passes through the mapped p2. For the vector
// (1, 0) and a skew with c = 1, n is (1, -1), k is 0.5 and the result is (0.5, -0.5). A singular
// matrix or coinciding points give none, which gradientItem treats as degenerate.
std::optional<std::pair<Point, Point>> mapLinearGradient(Point p1, Point p2, const Matrix& m) {
  Point start = applyMatrix(m, p1);
  Point d = p2 - p1;
  double det = m.a * m.d - m.b * m.c;
  if (!(std::abs(det) > 1e-18)) return std::nullopt;
  // Inverse transpose of [a c; b d] is [d -b; -c a] / det.
  Point n{(m.d * d.x - m.b * d.y) / det, (-m.c * d.x + m.a * d.y) / det};
  double nn = dot(n, n);
  if (!(nn > 0)) return std::nullopt;
  double k = dot(d, d) / nn;
  return std::make_pair(start, start + n * k);
}

std::optional<Value> svgFillItem(const Value& node, const SvgPaintContext& ctx) {
  auto paint = resolvePaint(node["fill"], ctx.gradients, ctx.partial);
  if (!paint) return std::nullopt;
  Value item = paintItem(node, *paint, ctx, false, node["fillOpacity"].as_number(1));
  if (item.is_null()) return std::nullopt;
  return item;
}

std::optional<Value> svgStrokeItem(const Value& node, const SvgPaintContext& ctx,
                                   double widthScale) {
  double width = node["strokeWidth"].as_number(1);
  // Also rejects NaN. Since it comes before the paint is resolved, an invisible stroke cannot mark
  // the import as partial.
  if (!(width > 0)) return std::nullopt;
  auto paint = resolvePaint(node["stroke"], ctx.gradients, ctx.partial);
  if (!paint) return std::nullopt;
  Value item = paintItem(node, *paint, ctx, true, node["strokeOpacity"].as_number(1));
  if (item.is_null()) return std::nullopt;
  std::string_view cap = node["cap"].as_string(), join = node["join"].as_string();
  // Width, dashes and dash offset share widthScale so the pattern keeps its proportions; the miter
  // limit is a ratio and stays unscaled.
  item = item.set("w", staticProp(Value(width * widthScale)))
             .set("lc", cap == "round"    ? 2
                        : cap == "square" ? 3
                                          : 1)
             .set("lj", join == "round"   ? 2
                        : join == "bevel" ? 3
                                          : 1)
             .set("ml", node["miter"].as_number(4));
  if (node["dash"].is_array()) {
    std::vector<double> dash = numbersOf(node["dash"]);
    // An odd list is doubled so that dashes and gaps alternate evenly: 5, 3, 2 becomes 5, 3, 2, 5,
    // 3, 2.
    if (dash.size() % 2 == 1) {
      std::vector<double> twice = dash;
      twice.insert(twice.end(), dash.begin(), dash.end());
      dash = twice;
    }
    bool nonNegative = true, positive = false;
    for (double v : dash) {
      nonNegative = nonNegative && v >= 0;
      positive = positive || v > 0;
    }
    // A list with a negative entry, or with nothing above zero, leaves the stroke solid.
    if (nonNegative && positive) {
      json::ArrayBuilder d(dash.size() + 1);
      for (std::size_t k = 0; k < dash.size(); ++k) {
        bool gap = k % 2 == 1;
        d.push(Value::object({{"n", gap ? "g" : "d"},
                              {"nm", gap ? "gap" : "dash"},
                              {"v", staticProp(Value(dash[k] * widthScale))}}));
      }
      d.push(
          Value::object({{"n", "o"},
                         {"nm", "offset"},
                         {"v", staticProp(Value(node["dashOffset"].as_number() * widthScale))}}));
      item = item.set("d", d.build());
    }
  }
  return item;
}

}  // namespace qm::model
