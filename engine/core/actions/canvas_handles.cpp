/*
 * Places handles for the primary layer on the canvas and applies drags on them. canvasHandles maps
 * points forward, from layer or group space to the canvas, and the gradient and anchor drags map
 * the pointer's displacement back through the inverse of the same matrices; trim drags search the
 * outline for the point nearest the pointer instead. Each drag needs the Drag interaction and
 * rewinds before it reads the layer, so matrices and values are those of the drag's start. When a
 * layer, paint or matrix is unavailable, a drag answers ok and changes nothing.
 */
#include "engine/core/actions/canvas_handles.h"

#include <cmath>

#include "engine/core/commands/define.h"
#include "engine/model/geometry_json.h"
#include "engine/model/gradients.h"
#include "engine/model/group_matrix.h"
#include "engine/model/keyframes.h"
#include "engine/model/shape_items.h"
#include "engine/model/transform.h"
#include "engine/model/trim_handles.h"

namespace qm::core {

namespace {

// The unlocked primary layer, or null.
const Value* editablePrimary(const Instance& in) {
  const Value* layer = in.primaryLayer();
  // A locked layer counts as no layer, so it shows no handles and its drags have no effect.
  if (!layer || (*layer)["locked"].as_bool(false)) return nullptr;
  return layer;
}

// The editable group's paint item index for "fill" or "stroke".
std::optional<std::size_t> paintIndex(const Value& layer, std::string_view paint) {
  auto shape = model::editableShapeLayer(layer);
  if (!shape) return std::nullopt;
  // Any name other than "stroke" selects the fill.
  return paint == "stroke" ? shape->stroke : shape->fill;
}

// The editable group's space to the canvas.
std::optional<model::Matrix> paintMatrix(const Instance& in, const Value& layer) {
  auto world = model::worldMatrix(layer, in.frame(), in.layers());
  if (!world) return std::nullopt;
  // The group's matrix applies first and the layer's world matrix second; swapping the factors
  // would misplace handles when either one rotates or scales.
  return model::multiplyMatrix(*world, model::groupMatrixAlong(layer, "shapes.0.it.0", in.frame()));
}

std::optional<model::Point> localDelta(const model::Matrix& m, model::Point d) {
  // A matrix without an inverse, such as one with zero scale, gives none. Otherwise only the
  // linear part is used: at scale 2, a canvas displacement of 10 is 5 locally.
  auto inverse = model::invertMatrix(m);
  if (!inverse) return std::nullopt;
  return model::applyLinear(*inverse, d);
}

// The primary shape layer's trim paths on its outline: the item's index, its
// start, end and offset at the frame, and the outline mapped to the canvas.
struct TrimOnCanvas {
  std::size_t index;
  double start, end, offset;
  model::TrimTrack track;
  model::Matrix matrix;
};

// Uses the first trim item that is not hidden. If its outline cannot be built or is empty, the
// search ends there and later trim items are not tried.
std::optional<TrimOnCanvas> trimOnCanvas(const Instance& in, const Value& layer) {
  auto shape = model::editableShapeLayer(layer);
  auto m = paintMatrix(in, layer);
  if (!shape || !m) return std::nullopt;
  const Value& items = model::editableItems(layer);
  double frame = in.frame();
  for (std::size_t k = 0; k < items.size(); ++k) {
    const Value& item = items[k];
    if (item["ty"].as_string() != "tm" || item["hd"].as_bool(false)) continue;
    auto outline = model::trimOutline(items[shape->geometry], frame);
    if (!outline) return std::nullopt;
    model::TrimTrack track(*outline);
    if (track.empty()) return std::nullopt;
    // A field that is missing, empty or not finite takes the fallback. With the defaults 0, 100
    // and 0, the trim covers the whole outline.
    auto first = [&](const char* field, double fallback) {
      auto v =
          item[field].is_object() ? model::valueAtFrame(item[field], frame) : std::vector<double>{};
      return v.empty() || !std::isfinite(v[0]) ? fallback : v[0];
    };
    return TrimOnCanvas{k, first("s", 0), first("e", 100), first("o", 0), std::move(track), *m};
  }
  return std::nullopt;
}

Value trimHandles(const Instance& in, const Value* layer) {
  json::ArrayBuilder out;
  auto trim = layer ? trimOnCanvas(in, *layer) : std::nullopt;
  if (!trim) return out.build();
  for (const char* which : {"start", "end"}) {
    double percent = which[0] == 's' ? trim->start : trim->end;
    // The stored percentage alone does not place the handle: the offset and whether the track is
    // closed also enter the fraction.
    double fraction = model::trimHandleFraction(percent, trim->offset, trim->track.closed());
    model::Point at = model::applyMatrix(trim->matrix, trim->track.pointAt(fraction));
    out.push(Value::object({{"which", which}, {"x", at.x}, {"y", at.y}}));
  }
  return out.build();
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
    // A transform that carries a matrix gets no anchor handle, in line with dragAnchor, which
    // leaves such layers alone.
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
  return Value::object(
      {{"anchor", anchor}, {"gradients", gradients.build()}, {"trims", trimHandles(in, layer)}});
}

Outcome dragGradientPoint(Instance& in, std::string_view paint, std::string_view which,
                          model::Point delta) {
  if (in.state.interaction != Interaction::Drag) return noDrag();
  in.rewindDrag();
  // Fetched after the rewind, since the rewind can replace the view that a layer pointer refers
  // to.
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
    // `set` returns a new value rather than altering the old one, so the edit is wrapped from the
    // inside out: item, item list, first group, shapes, layer.
    return l.set(
        "shapes",
        shapes.set(
            0, shapes[0].set("it", items.set(*index, model::writeGradient(items[*index], *g)))));
  });
  return Outcome::ok();
}

Outcome dragTrimPoint(Instance& in, std::string_view which, model::Point at) {
  if (in.state.interaction != Interaction::Drag) return noDrag();
  // `at` is a position, not a displacement, but the rewind is still needed so that the offset and
  // outline are those of the drag's start.
  in.rewindDrag();
  const Value* layer = editablePrimary(in);
  auto trim = layer ? trimOnCanvas(in, *layer) : std::nullopt;
  if (!trim) return Outcome::ok();
  bool isEnd = which == "end";
  double fraction = trim->track.nearestFraction(at, trim->matrix);
  // Goes the opposite way from trimHandles, from a fraction of the outline to a stored percentage,
  // using the same offset and closedness.
  double percent = model::trimValueAt(fraction, trim->offset, trim->track.closed(), isEnd);
  double frame = in.frame();
  in.changeLayer(*in.primary(), [&](const Value& l) -> std::optional<Value> {
    Value items = model::editableItems(l);
    Value item = items[trim->index];
    const char* field = isEnd ? "e" : "s";
    // A missing field starts as an unanimated zero property, so setValueAtFrame has something to
    // write into.
    Value prop = item[field].is_object() ? item[field] : Value::object({{"a", 0}, {"k", 0}});
    Value shapes = l["shapes"];
    item = item.set(field, model::setValueAtFrame(prop, frame, {percent}));
    return l.set("shapes", shapes.set(0, shapes[0].set("it", items.set(trim->index, item))));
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
  // All three are needed: the world matrix to bring the displacement into layer space, and a
  // transform made of separate parts to work out the position's share.
  if (!t || t->matrix || !world) return Outcome::ok();
  auto d = localDelta(*world, delta);
  if (!d) return Outcome::ok();
  // The anchor moves in the layer's space; the position by the same amount seen from
  // the parent, so every point of the layer stays where it was.
  model::Point moved = model::applyLinear(model::transformToMatrix(*t), *d);
  // For an unparented layer at 200%, a canvas movement of 10 moves the anchor by 5 and the
  // position by 10. The anchor's shift pulls the content back by 2 times 5, which the position's
  // 10 cancels.
  in.changeLayer(*in.primary(), [&](const Value& l) -> std::optional<Value> {
    const Value& ks = l["ks"];
    // A position split into `x` and further members is left alone, because the code below needs
    // anchor and position as single properties.
    if (ks["p"].contains("x") || !ks["a"].is_object() || !ks["p"].is_object()) return std::nullopt;
    std::vector<double> a = model::valueAtFrame(ks["a"], frame);
    std::vector<double> p = model::valueAtFrame(ks["p"], frame);
    // Two components are required; further ones pass through unchanged because the vectors are
    // edited in place.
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
