/*
 * Turns pen vertices or pencil samples into a new shape layer and reports that layer. Both tools
 * check the editor first, then build a PathShape whose v, i and o arrays have equal length, and
 * hand it to addPathLayer. That helper checks the timing, builds and paints the layer and inserts
 * it with one change call. A refused request returns its error before that call, so no layer is
 * added.
 */
#include "engine/agent/path_layers.h"

#include <cmath>

#include "engine/agent/kinds.h"
#include "engine/core/instance.h"
#include "engine/model/colors.h"
#include "engine/model/create.h"
#include "engine/model/ids.h"
#include "engine/model/json_access.h"
#include "engine/model/path_edit.h"
#include "engine/model/path_property.h"
#include "engine/model/shape_items.h"

namespace qm::agent {

namespace {

using model::PathShape;
using model::Point;

ToolOutcome failed(const Error& e) { return toolError(e.code, e.message); }

Point pointOf(const Value& pair) { return {pair[std::size_t{0}].as_number(), pair[1].as_number()}; }

// When colorFromHex yields nothing the colour is black. Alpha is forced to 1, so an alpha in the
// hex has no effect; opacity is set through its own field.
Value colourProp(std::string_view hex) {
  auto rgb = model::colorFromHex(hex, {0, 0, 0, 1});
  std::vector<double> c = rgb ? *rgb : std::vector<double>{0, 0, 0, 1};
  c.resize(4);
  c[3] = 1;
  return model::staticProp(model::numberList(c));
}

// The paint fields of the layer-making tools on the layer's only group: a
// stroke is added when a stroke field is given and there is none (above the
// fill, else above the group transform), then the colours, opacity and width.
Value applyPaint(Value layer, const Value& input) {
  Value group = layer["shapes"][std::size_t{0}];
  Value items = group["it"];
  // Gives the index of the first item of a type. It reads the current items, so it must be called
  // again after an insert has shifted them.
  auto find = [&](std::string_view ty) -> std::optional<std::size_t> {
    for (std::size_t k = 0; k < items.size(); ++k)
      if (items[k]["ty"].as_string() == ty) return k;
    return std::nullopt;
  };
  if ((input.contains("strokeColor") || input.contains("strokeWidth")) && !find("st")) {
    // With items path, fill, transform the stroke goes in at index 1 and the fill moves to 2.
    // Without a fill it takes the transform's place and pushes that down.
    std::size_t at = find("fl").value_or(find("tr").value_or(items.size()));
    items = items.insert(at, model::strokeItem(model::defaultStrokeColor()));
  }
  if (auto fl = find("fl")) {
    Value fill = items[*fl];
    if (const Value* c = input.find("color")) fill = fill.set("c", colourProp(c->as_string()));
    if (const Value* o = input.find("fillOpacity"))
      fill = fill.set("o", model::staticProp(Value(o->as_number())));
    items = items.set(*fl, fill);
  }
  if (auto st = find("st")) {
    Value stroke = items[*st];
    if (const Value* c = input.find("strokeColor"))
      stroke = stroke.set("c", colourProp(c->as_string()));
    if (const Value* w = input.find("strokeWidth"))
      stroke = stroke.set("w", model::staticProp(Value(w->as_number())));
    items = items.set(*st, stroke);
  }
  // set returns a changed copy, so the new items must be written back through the group and the
  // shapes to reach the layer.
  return layer.set("shapes", layer["shapes"].set(std::size_t{0}, group.set("it", items)));
}

std::string trimmed(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t\n\r\f\v");
  if (b == std::string_view::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\n\r\f\v");
  return std::string(s.substr(b, e - b + 1));
}

// Adds the path (in composition pixels) as a new layer on top of the
// composition in one edit; returns the new layer, or the error.
struct AddedLayer {
  const Value* layer = nullptr;
  std::optional<Error> error;
};
AddedLayer addPathLayer(Instance& in, const Value& input, const PathShape& path) {
  const Value& view = in.view();
  double ip = model::numberOr(view["ip"], 0), op = model::numberOr(view["op"], 0);
  double layerIn = input["inFrame"].as_number(ip), layerOut = input["outFrame"].as_number(op);
  // With a composition of 0 to 120, a layer of 30 to 120 passes, while 120 to 120 fails because
  // the start must lie before the end. Fields left out take the composition's own range.
  if (layerIn < ip || layerIn >= layerOut || layerOut > op)
    return {nullptr, Error{"INVALID_FRAME",
                           "Layer timing must be inside the composition and have an end after "
                           "its start.",
                           ""}};
  model::LayerId id = model::nextLayerId(view["layers"]);
  Value layer = model::createPathLayer(id, model::numberOr(view["w"], 0),
                                       model::numberOr(view["h"], 0), op, model::pathToValue(path));
  layer = applyPaint(std::move(layer), input);
  if (const Value* name = input.find("name")) layer = layer.set("nm", trimmed(name->as_string()));
  // The start time st stays at the composition's first frame even when inFrame is later, so
  // inFrame trims the layer and does not shift its time.
  layer = layer.set("ip", Value(layerIn)).set("op", Value(layerOut)).set("st", Value(ip));
  in.change([&](const Value& v) { return v.set("layers", v["layers"].insert(0, layer)); });
  return {in.findLayer(id), std::nullopt};
}

}  // namespace

// Distance is measured from the last kept point, not the previous sample, so slow movement adds
// up. For x of 0, 1, 2, 3, 3.5 it keeps 0, 2 and 3.5: the last sample stays although it is only
// 1.5 away.
std::vector<Point> thinPencilSamples(const std::vector<Point>& samples) {
  std::vector<Point> kept;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    bool last = k + 1 == samples.size();
    if (kept.empty() || last || model::length(samples[k] - kept.back()) >= 2)
      kept.push_back(samples[k]);
  }
  if (kept.size() > model::kMaxPathVertices) {
    // The last point is where the stroke ends.
    Point end = kept.back();
    // Keeps the earliest points and leaves one slot for the end. With a limit of 2000 and 2500
    // points, the first 1999 stay and a straight segment joins them to the last.
    kept.resize(model::kMaxPathVertices - 1);
    kept.push_back(end);
  }
  return kept;
}

ToolOutcome addPenPath(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  bool closed = input["closed"].as_bool(false);
  const Value& points = input["points"];
  if (closed && points.size() < 3)
    return invalidInput("A closed pen path requires at least three vertices.");
  if (!closed && (input.contains("color") || input.contains("fillOpacity")))
    return invalidInput("Set closed to use a fill, or use strokeColor for an open path.");
  PathShape path;
  path.closed = closed;
  for (const Value& p : points.items()) {
    path.v.push_back({p["x"].as_number(), p["y"].as_number()});
    // A zero handle stands for a missing one, which keeps i and o in step with v by index.
    path.i.push_back(p.contains("inTangent") ? pointOf(p["inTangent"]) : Point{});
    path.o.push_back(p.contains("outTangent") ? pointOf(p["outTangent"]) : Point{});
  }
  // Every vertex is checked before smoothing starts, since a smooth vertex gets its handles from
  // smoothVertex and cannot also bring its own.
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Value& p = points[k];
    if (!p["smooth"].as_bool(false)) continue;
    if (p.contains("inTangent") || p.contains("outTangent"))
      return invalidInput("Use either smooth: true or explicit handles on each pen vertex.");
  }
  // Smoothing reads the neighbours' positions only, so the order does not matter.
  for (std::size_t k = 0; k < points.size(); ++k)
    if (points[k]["smooth"].as_bool(false)) model::smoothVertex(path, k);
  AddedLayer added = addPathLayer(in, input, path);
  if (added.error) return failed(*added.error);
  std::vector<json::Member> members = layerSummaryMembers(*added.layer);
  members.push_back({Value("shapePath"), Value::array({0, 0})});
  members.push_back({Value("vertexCount"), Value(static_cast<double>(path.size()))});
  members.push_back({Value("closed"), Value(closed)});
  return ToolOutcome::ok(withScope(in, std::move(members)));
}

ToolOutcome addPencilStroke(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  std::vector<Point> samples;
  for (const Value& p : input["points"].items()) samples.push_back(pointOf(p));
  // Comparing with the first sample is enough: if none differs from it, they are all equal. An
  // empty list or a single sample fails too.
  bool distinct = false;
  for (const Point& p : samples) distinct = distinct || !(p == samples.front());
  if (!distinct) return invalidInput("A pencil stroke requires at least two distinct points.");
  PathShape path;
  path.closed = false;
  path.v = thinPencilSamples(samples);
  path.i.assign(path.v.size(), Point{});
  path.o.assign(path.v.size(), Point{});
  AddedLayer added = addPathLayer(in, input, path);
  if (added.error) return failed(*added.error);
  return ToolOutcome::ok(withScope(in, layerSummaryMembers(*added.layer)));
}

}  // namespace qm::agent
