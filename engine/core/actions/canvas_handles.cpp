#include "engine/core/actions/canvas_handles.h"

#include "engine/core/commands/define.h"
#include "engine/model/geometry_json.h"
#include "engine/model/gradients.h"
#include "engine/model/group_matrix.h"
#include "engine/model/keyframes.h"
#include "engine/model/shape_items.h"
#include "engine/model/transform.h"

namespace qm::core {

namespace {

// The unlocked primary layer, or null.
const Value* editablePrimary(const Instance& in) {
  const Value* layer = in.primaryLayer();
  if (!layer || (*layer)["locked"].as_bool(false)) return nullptr;
  return layer;
}

// The editable group's paint item index for "fill" or "stroke".
std::optional<std::size_t> paintIndex(const Value& layer, std::string_view paint) {
  auto shape = model::editableShapeLayer(layer);
  if (!shape) return std::nullopt;
  return paint == "stroke" ? shape->stroke : shape->fill;
}

// The editable group's space to the canvas.
std::optional<model::Matrix> paintMatrix(const Instance& in, const Value& layer) {
  auto world = model::worldMatrix(layer, in.frame(), in.layers());
  if (!world) return std::nullopt;
  return model::multiplyMatrix(*world, model::groupMatrixAlong(layer, "shapes.0.it.0", in.frame()));
}

std::optional<model::Point> localDelta(const model::Matrix& m, model::Point d) {
  auto inverse = model::invertMatrix(m);
  if (!inverse) return std::nullopt;
  return model::applyLinear(*inverse, d);
}

Outcome noDrag() { return Outcome::fail(kRefused, "No canvas drag is in progress."); }

}  // namespace

Value canvasHandles(const Instance& in) {
  const Value* layer = editablePrimary(in);
  Value anchor;
  json::ArrayBuilder gradients;
  if (layer) {
    double frame = in.frame();
    auto t = model::layerTransformAt(*layer, frame);
    auto world = model::worldMatrix(*layer, frame, in.layers());
    if (in.state.anchorVisible && t && world && !t->matrix)
      anchor = model::pointJson(model::applyMatrix(*world, t->anchor));
    auto m = paintMatrix(in, *layer);
    for (const char* paint : {"fill", "stroke"}) {
      auto index = paintIndex(*layer, paint);
      if (!index || !m) continue;
      auto g = model::readGradient(model::editableItems(*layer)[*index]);
      if (!g) continue;
      for (const char* which : {"start", "end"}) {
        const auto& p = std::string_view(which) == "start" ? g->s : g->e;
        model::Point at = model::applyMatrix(*m, {p[0], p[1]});
        gradients.push(
            Value::object({{"paint", paint}, {"which", which}, {"x", at.x}, {"y", at.y}}));
      }
    }
  }
  return Value::object({{"anchor", anchor}, {"gradients", gradients.build()}});
}

Outcome dragGradientPoint(Instance& in, std::string_view paint, std::string_view which,
                          model::Point delta) {
  if (in.state.interaction != Interaction::Drag) return noDrag();
  in.rewindDrag();
  const Value* layer = editablePrimary(in);
  if (!layer) return Outcome::ok();
  auto index = paintIndex(*layer, paint);
  auto m = paintMatrix(in, *layer);
  if (!index || !m) return Outcome::ok();
  auto d = localDelta(*m, delta);
  if (!d) return Outcome::ok();
  LayerId id = *in.primary();
  in.changeLayer(id, [&](const Value& l) -> std::optional<Value> {
    Value items = model::editableItems(l);
    auto g = model::readGradient(items[*index]);
    if (!g) return std::nullopt;
    auto& p = which == "start" ? g->s : g->e;
    p = {p[0] + d->x, p[1] + d->y};
    Value shapes = l["shapes"];
    return l.set(
        "shapes",
        shapes.set(
            0, shapes[0].set("it", items.set(*index, model::writeGradient(items[*index], *g)))));
  });
  return Outcome::ok();
}

Outcome dragAnchor(Instance& in, model::Point delta) {
  if (in.state.interaction != Interaction::Drag) return noDrag();
  in.rewindDrag();
  const Value* layer = editablePrimary(in);
  if (!layer) return Outcome::ok();
  double frame = in.frame();
  auto t = model::layerTransformAt(*layer, frame);
  auto world = model::worldMatrix(*layer, frame, in.layers());
  if (!t || t->matrix || !world) return Outcome::ok();
  auto d = localDelta(*world, delta);
  if (!d) return Outcome::ok();
  // The anchor moves in the layer's space; the position by the same amount seen from
  // the parent, so every point of the layer stays where it was.
  model::Point moved = model::applyLinear(model::transformToMatrix(*t), *d);
  in.changeLayer(*in.primary(), [&](const Value& l) -> std::optional<Value> {
    const Value& ks = l["ks"];
    if (ks["p"].contains("x") || !ks["a"].is_object() || !ks["p"].is_object()) return std::nullopt;
    std::vector<double> a = model::valueAtFrame(ks["a"], frame);
    std::vector<double> p = model::valueAtFrame(ks["p"], frame);
    if (a.size() < 2 || p.size() < 2) return std::nullopt;
    a[0] += d->x;
    a[1] += d->y;
    p[0] += moved.x;
    p[1] += moved.y;
    Value next = ks.set("a", model::setValueAtFrame(ks["a"], frame, a))
                     .set("p", model::setValueAtFrame(ks["p"], frame, p));
    return l.set("ks", next);
  });
  return Outcome::ok();
}

}  // namespace qm::core
