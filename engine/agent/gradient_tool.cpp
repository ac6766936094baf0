// set_layer_gradient: a static linear or radial gradient on the fill or the
// stroke of the simple shape form, made from a solid paint or edited in place.
#include <algorithm>
#include <cmath>

#include "engine/agent/appearance_tools.h"
#include "engine/agent/edit_target.h"
#include "engine/agent/kinds.h"
#include "engine/agent/layer_detail.h"
#include "engine/core/instance.h"
#include "engine/model/colors.h"
#include "engine/model/gradients.h"
#include "engine/model/json_access.h"
#include "engine/model/shape_items.h"
#include "engine/model/shape_style.h"

namespace qm::agent {

namespace {

ToolOutcome unsupported(std::string message) {
  return toolError("UNSUPPORTED_PROPERTY", std::move(message));
}

bool isGradient(std::string_view ty) { return ty == "gf" || ty == "gs"; }

// A solid paint whose colour is one static, unsplit list of at least RGB.
bool staticSolidColour(const Value& item) {
  const Value& c = item["c"];
  return c.is_object() && !model::truthy(c["a"]) && !c.contains("x") && !model::truthy(c["s"]) &&
         model::isNumberList(c["k"]) && c["k"].size() >= 3;
}

// Accepts the value as a bare number or as a list of one number; animated, split or
// expression-driven properties are refused because a plain overwrite would lose them.
bool staticNumber(const Value& prop) {
  if (!prop.is_object() || model::truthy(prop["a"]) || prop.contains("x") ||
      model::truthy(prop["s"]))
    return false;
  const Value& k = prop["k"];
  return model::isFinite(k) || (model::isNumberList(k) && k.size() == 1);
}

std::array<double, 2> pairOf(const Value& v) { return {v[0].as_number(), v[1].as_number()}; }

// The handles a new gradient starts with, across the primitive.
void defaultHandles(const Value& geometry, model::Gradient& g) {
  model::GeometryExtent box =
      model::geometryExtent(geometry).value_or(model::GeometryExtent{0, 0, 50, 50});
  // The half sizes are made positive and at least 1, so the two handles stay apart even for a
  // primitive with no extent. With centre (10, 20) and half sizes 30 and 40, a linear gradient
  // runs from (-20, 20) to (40, 20), and a radial one from (10, 20) to (50, 20), using the larger
  // half size as its radius.
  double hx = std::max(1.0, std::fabs(box.halfWidth));
  double hy = std::max(1.0, std::fabs(box.halfHeight));
  if (g.t == 2) {
    g.s = {box.cx, box.cy};
    g.e = {box.cx + std::max(hx, hy), box.cy};
  } else {
    g.s = {box.cx - hx, box.cy};
    g.e = {box.cx + hx, box.cy};
  }
}

}  // namespace

ToolOutcome setLayerGradient(Instance& in, const Value& input) {
  EditTarget t;
  if (auto e = startLayerEdit(in, input, t)) return failed(*e);
  auto shape = model::editableShapeLayer(*t.layer);
  if (!shape)
    return toolError("UNSUPPORTED_LAYER",
                     "Gradients require a layer with one editable shape group.");
  bool stroke = input["target"].as_string() == "stroke";
  const Value* width = input.find("strokeWidth");
  if (width && !stroke) return invalidInput("strokeWidth applies to gradient strokes.");
  if (!width && !input.contains("kind") && !input.contains("stops") && !input.contains("start") &&
      !input.contains("end"))
    return invalidInput("Provide a gradient kind, stops, handles, or stroke width.");

  const Value& items = model::editableItems(*t.layer);
  // An empty slot means that the shape has no such paint yet; the change below then adds one.
  auto slot = stroke ? shape->stroke : shape->fill;
  std::optional<model::Gradient> current;
  if (slot) {
    const Value& item = items[*slot];
    if (isGradient(item["ty"].as_string())) current = model::readGradient(item);
    // An existing gradient must be readable in full and a solid paint must be static, because the
    // write replaces their data and would drop animation or an expression.
    if (isGradient(item["ty"].as_string()) ? !current : !staticSolidColour(item))
      return unsupported("This paint has animation, an expression, or unsupported gradient data.");
    if (width && item.contains("w") && !staticNumber(item["w"]))
      return unsupported("This stroke width is animated or not directly editable.");
  }

  model::Gradient g;
  if (const Value* stops = input.find("stops")) {
    for (const Value& s : stops->items()) {
      std::vector<double> rgb =
          model::colorFromHex(s["color"].as_string(), {}).value_or(std::vector<double>{0, 0, 0});
      // Opacity arrives as a percentage and is stored as a fraction: 40 becomes 0.4, and a missing
      // opacity becomes 1.
      g.stops.push_back(
          {s["offset"].as_number(), {rgb[0], rgb[1], rgb[2]}, s["opacity"].as_number(100) / 100});
    }
    // The stable sort keeps stops with equal offsets in the order given, which decides the colour
    // on each side of a hard edge.
    std::stable_sort(g.stops.begin(), g.stops.end(),
                     [](const auto& a, const auto& b) { return a.pos < b.pos; });
  } else if (current) {
    g.stops = current->stops;
  } else {
    // A solid paint's colour is not turned into stops, so the first gradient on a paint needs them
    // from the caller.
    return invalidInput("Supply at least two stops to create a gradient.");
  }
  if (const Value* kind = input.find("kind"))
    g.t = kind->as_string() == "radial" ? 2 : 1;
  else
    g.t = current ? current->t : 1;
  // The type must be settled before this copy is taken, since the default handles depend on it. A
  // copy is used so that each handle can be chosen separately below.
  model::Gradient defaults = g;
  defaultHandles(items[shape->geometry], defaults);
  // Each handle comes from the input, else from the current gradient, else from the defaults.
  // Moving only the start therefore keeps the present end.
  g.s = input.contains("start") ? pairOf(input["start"]) : current ? current->s : defaults.s;
  g.e = input.contains("end") ? pairOf(input["end"]) : current ? current->e : defaults.e;
  // Tested after the merge, so a supplied start that equals the kept end is refused too.
  if (g.s == g.e) return invalidInput("Use distinct start and end handles.");

  model::PaintFamily family = stroke ? model::PaintFamily::Stroke : model::PaintFamily::Fill;
  in.changeLayer(t.id, [&](const Value& layer) -> std::optional<Value> {
    Value next = model::addPaint(layer, family).value_or(layer);
    // The shape is looked up again in `next`, because adding a paint can fill a slot that was
    // empty or move the items; `slot` from above describes the layer before the change.
    auto s = model::editableShapeLayer(next);
    auto index = s ? (stroke ? s->stroke : s->fill) : std::nullopt;
    if (!index) return std::nullopt;
    Value item = model::editableItems(next)[*index];
    // The item becomes a gradient type and loses its solid colour before the gradient is written,
    // so that it does not carry both kinds of paint.
    item = item.set("ty", stroke ? "gs" : "gf").erase("c");
    item = model::writeGradient(item, g);
    if (width) item = item.set("w", model::staticProp(Value(width->as_number())));
    return next.set_in({"shapes", 0, "it", *index}, std::move(item));
  });

  // The summary is read back from the stored layer, so the answer describes what the layer now
  // holds and not what was asked for. It stays null if the paint cannot be found.
  Value gradient;
  if (const Value* layer = in.findLayer(t.id))
    if (auto s = model::editableShapeLayer(*layer))
      if (auto index = stroke ? s->stroke : s->fill)
        gradient = gradientSummaryOf(model::editableItems(*layer)[*index]);
  return ToolOutcome::ok(withScope(in, {{Value("layerId"), Value(static_cast<double>(t.id))},
                                        {Value("target"), input["target"]},
                                        {Value("gradient"), gradient}}));
}

}  // namespace qm::agent
