#include "engine/model/svg_shape.h"

#include <cmath>
#include <string>

#include "engine/model/json_access.h"
#include "engine/model/messages.h"
#include "engine/model/svg_paint.h"
#include "engine/model/svg_paths.h"

namespace qm::model {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Primitive {
  bool ellipse = false;
  Point centre;
  double w = 0, h = 0, roundness = 0;
  bool mirrored = false;
};

Value primitiveItem(const Primitive& p) {
  Value item = Value::object({{"ty", p.ellipse ? "el" : "rc"},
                              {"nm", tr(p.ellipse ? "椭圆" : "矩形")},
                              {"d", p.mirrored ? 3 : 1},
                              {"p", staticProp({p.centre.x, p.centre.y})},
                              {"s", staticProp({p.w, p.h})}});
  if (!p.ellipse) item = item.set("r", staticProp(Value(p.roundness)));
  return item;
}

// The primitive of a rect or ellipse node scaled by |sx|, |sy| and moved by m's translation
// (m without rotation or skew); none when a rounded rectangle's corners would differ.
std::optional<Primitive> primitiveOf(const Value& prim, const Matrix& m) {
  Primitive p;
  p.ellipse = prim["t"].as_string() == "el";
  double sx = std::abs(m.a), sy = std::abs(m.d);
  Point c;
  double w, h;
  if (p.ellipse) {
    c = {prim["cx"].as_number(), prim["cy"].as_number()};
    w = prim["rx"].as_number() * 2;
    h = prim["ry"].as_number() * 2;
  } else {
    w = prim["w"].as_number();
    h = prim["h"].as_number();
    c = {prim["x"].as_number() + w / 2, prim["y"].as_number() + h / 2};
    double rx = prim["rx"].as_number() * sx, ry = prim["ry"].as_number() * sy;
    if (std::abs(rx - ry) > 1e-8) return std::nullopt;
    p.roundness = rx;
  }
  p.centre = applyMatrix(m, c);
  p.w = w * sx;
  p.h = h * sy;
  p.mirrored = m.a * m.d < 0;
  return p;
}

}  // namespace

Value svgTransformItem(const Matrix& m, double opacity) {
  double sx = std::hypot(m.a, m.b);
  double sy = sx > 0 ? (m.a * m.d - m.b * m.c) / sx : 0;
  return Value::object({{"ty", "tr"},
                        {"p", staticProp({m.e, m.f})},
                        {"a", staticProp({0, 0})},
                        {"s", staticProp({sx * 100, sy * 100})},
                        {"r", staticProp(Value(std::atan2(m.b, m.a) * 180 / kPi))},
                        {"o", staticProp(Value(opacity))},
                        {"sk", staticProp(Value(0))},
                        {"sa", staticProp(Value(0))}});
}

std::optional<SvgShapeResult> svgShapeGroup(const Value& node, const Value& gradients,
                                            bool* partial) {
  auto subpaths = svgSubpaths(node["d"]);
  if (!subpaths) {
    *partial = true;
    return std::nullopt;
  }
  if (subpaths->empty()) return std::nullopt;
  const Matrix m = svgMatrix(node["m"]);
  bool stroked = !node["stroke"].is_null() && node["strokeWidth"].as_number(1) > 0;
  // Dashes start where the outline starts: a native rectangle or ellipse starts elsewhere
  // than SVG's, so a dashed outline stays a path.
  const Value* prim = stroked && node["dash"].is_array() ? nullptr : node.find("prim");
  bool orthogonal = std::abs(m.a * m.c + m.b * m.d) < 1e-8;
  bool nonUniform = std::abs(std::hypot(m.a, m.b) - std::hypot(m.c, m.d)) > 1e-8;
  bool unrotated = std::abs(m.b) + std::abs(m.c) <= 1e-8;

  std::optional<Primitive> primitive;
  bool keepMatrix = false;  // geometry in own coordinates, m in the group transform
  if (prim && unrotated) primitive = primitiveOf(*prim, m);
  if (!primitive && prim && unrotated && orthogonal) {
    // Rounded corners that only agree before scaling: build in own coordinates.
    primitive = primitiveOf(*prim, Matrix{});
    keepMatrix = primitive.has_value();
  }
  if (!primitive && orthogonal && stroked && nonUniform) keepMatrix = true;
  if (!primitive && !orthogonal && stroked) *partial = true;

  std::optional<Bounds> own, canvas;
  for (const SvgSubpath& s : *subpaths) {
    uniteSubpathBounds(own, s, Matrix{});
    uniteSubpathBounds(canvas, s, m);
  }

  std::vector<Value> items;
  if (primitive) {
    items.push_back(primitiveItem(*primitive));
  } else {
    std::size_t n = 1;
    for (const SvgSubpath& s : *subpaths) {
      Value shape = lottiePath(keepMatrix ? s : transformSubpath(s, m));
      std::string name = subpaths->size() == 1 ? tr("路径") : tr("路径 {0}", {std::to_string(n)});
      items.push_back(Value::object({{"ty", "sh"}, {"nm", name}, {"ks", staticProp(shape)}}));
      ++n;
    }
  }
  // Paint coordinates: the items' space is own space when the matrix is kept (or for a
  // primitive built in canvas space, whose gradient still maps through m).
  SvgPaintContext ctx{gradients, own, keepMatrix ? Matrix{} : m, partial};
  double widthScale = keepMatrix ? 1 : std::sqrt(std::abs(m.a * m.d - m.b * m.c));
  auto fill = svgFillItem(node, ctx);
  auto stroke = svgStrokeItem(node, ctx, widthScale);
  bool fillFirst = node["strokeFirst"].as_bool();
  if (fillFirst && fill) items.push_back(*fill);
  if (stroke) items.push_back(*stroke);
  if (!fillFirst && fill) items.push_back(*fill);
  double opacity = node["opacity"].as_number(1) * 100;
  items.push_back(keepMatrix ? svgTransformItem(m, opacity) : svgTransformItem(Matrix{}, opacity));

  std::string name(node["name"].as_string());
  if (name.empty()) name = primitive ? tr(primitive->ellipse ? "椭圆" : "矩形") : tr("形状");
  Value group = Value::object({{"ty", "gr"}, {"nm", name}, {"it", Value::array(std::move(items))}});
  if (keepMatrix && !primitive)
    group = Value::object({{"ty", "gr"},
                           {"nm", name},
                           {"it", Value::array({group, svgTransformItem(Matrix{}, 100)})}});
  return SvgShapeResult{std::move(group), canvas};
}

}  // namespace qm::model
