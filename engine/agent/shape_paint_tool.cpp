// set_shape_paint: adding, editing and removing a solid fill or stroke, on
// the simple shape form or on any paint named by its paintKey.
#include <string>

#include "engine/agent/appearance_tools.h"
#include "engine/agent/edit_target.h"
#include "engine/agent/kinds.h"
#include "engine/core/instance.h"
#include "engine/model/colors.h"
#include "engine/model/shape_items.h"
#include "engine/model/shape_style.h"

namespace qm::agent {

namespace {

Error error(const char* code, std::string message) { return Error{code, std::move(message), ""}; }

// The fields that count as paint settings: "set" needs at least one, "remove" accepts none and
// "add" works with or without them.
constexpr const char* kSettings[] = {"visible", "opacity", "width", "lineCap", "lineJoin", "color"};

// A target other than "stroke" is handled as a fill.
bool strokeSide(std::string_view target) { return target == "stroke"; }

bool onSide(std::string_view ty, bool stroke) {
  return stroke ? model::isStrokeItem(ty) : model::isFillItem(ty);
}

// Where a paint item is: its steps from the layer and its property-path prefix.
struct PaintAddress {
  // Both members name the same item and must stay in step: `steps` serves plain fields set
  // directly on the item, `prefix` the property writes that take a dotted path.
  Value::Path steps;
  std::string prefix;
};

PaintAddress itemOfEditableGroup(std::size_t index) {
  return {{"shapes", 0, "it", index}, "shapes.0.it." + std::to_string(index)};
}

// A paintKey (".0.2": indices into `shapes`, then into each group's `it`)
// naming a paint on the target's side.
std::optional<PaintAddress> paintByKey(const Value& layer, std::string_view key, bool stroke) {
  PaintAddress a{{"shapes"}, "shapes"};
  const Value* list = &layer["shapes"];
  const Value* item = nullptr;
  // ".0.2" takes item 0 of `shapes`, requires it to be a group, enters its `it` and takes item 2;
  // the prefix ends as "shapes.0.it.2".
  while (!key.empty()) {
    if (key[0] != '.' || key.size() < 2) return std::nullopt;
    std::size_t end = key.find('.', 1);
    std::string_view digits = key.substr(1, end == std::string_view::npos ? key.npos : end - 1);
    // Nine digits at most keep the index below from overflowing, even with a 32-bit size_t.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    std::size_t index = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    if (item) {
      // Only groups have items to step into.
      if ((*item)["ty"].as_string() != "gr") return std::nullopt;
      list = &(*item)["it"];
      a.steps.emplace_back("it");
      a.prefix += ".it";
    }
    if (!list->is_array() || index >= list->size()) return std::nullopt;
    item = &(*list)[index];
    a.steps.emplace_back(index);
    a.prefix += "." + std::to_string(index);
    key = end == std::string_view::npos ? std::string_view() : key.substr(end);
  }
  // An empty key never enters the loop and leaves `item` null. A key that leads to a stroke while
  // the target is a fill is refused too.
  if (!item || !onSide((*item)["ty"].as_string(), stroke)) return std::nullopt;
  return a;
}

// Gives the one-based position of `name`: "round" among butt, round and square is 2. An unknown
// name gives 1, the same as the first entry.
double code(std::string_view name, std::initializer_list<std::string_view> names) {
  double n = 1;
  for (std::string_view candidate : names) {
    if (candidate == name) return n;
    ++n;
  }
  return 1;
}

std::optional<Error> applySettings(Value& layer, const PaintAddress& a, const Value& input,
                                   const WriteAt& at) {
  Value item = *layer.get_in(a.steps);
  // `hd` is the inverse of visible and is written only when the state changes, so an item without
  // it stays that way when asked to be visible.
  if (const Value* visible = input.find("visible"))
    if (model::truthy(item["hd"]) == visible->as_bool()) item = item.set("hd", !visible->as_bool());
  if (const Value* cap = input.find("lineCap"))
    item = item.set("lc", code(cap->as_string(), {"butt", "round", "square"}));
  if (const Value* join = input.find("lineJoin"))
    item = item.set("lj", code(join->as_string(), {"miter", "round", "bevel"}));
  // Stored before the property writes below, which work on `layer` itself; storing this copy after
  // them would undo their changes.
  layer = layer.set_in(a.steps, std::move(item));
  std::string_view ty = (*layer.get_in(a.steps))["ty"].as_string();
  if (const Value* colour = input.find("color")) {
    // Only the color is refused on a gradient paint; opacity and width can still be written. `ty`
    // points into `layer`, so it is used before the next write replaces that.
    if (ty == "gf" || ty == "gs")
      return error("UNSUPPORTED_PROPERTY", "Use set_layer_gradient to edit gradient colors.");
    // Text that yields no color falls back to black. Three components are given, so a fourth one
    // in the stored color keeps its value.
    std::vector<double> rgb =
        model::colorFromHex(colour->as_string(), {}).value_or(std::vector<double>{0, 0, 0});
    if (auto e = writeLayerProperty(layer, a.prefix + ".c", rgb, at, "solid paint color")) return e;
  }
  if (const Value* opacity = input.find("opacity"))
    if (auto e =
            writeLayerProperty(layer, a.prefix + ".o", {opacity->as_number()}, at, "paint opacity"))
      return e;
  if (const Value* width = input.find("width"))
    if (auto e =
            writeLayerProperty(layer, a.prefix + ".w", {width->as_number()}, at, "stroke width"))
      return e;
  return std::nullopt;
}

// A paintKey reaches a paint at whatever depth it names, while the route without one needs the
// single editable group form. The first route ignores `action`, which works because setShapePaint
// turns away a paintKey for anything but "set".
std::optional<Error> editPaint(Value& layer, const Value& input, std::string_view action,
                               const WriteAt& at) {
  bool stroke = strokeSide(input["target"].as_string());
  model::PaintFamily family = stroke ? model::PaintFamily::Stroke : model::PaintFamily::Fill;
  if (const Value* key = input.find("paintKey")) {
    auto a = paintByKey(layer, key->as_string(), stroke);
    if (!a) return error("PAINT_NOT_FOUND", "Choose an existing paintKey that matches the target.");
    return applySettings(layer, *a, input, at);
  }
  auto shape = model::editableShapeLayer(layer);
  if (!shape)
    return error("UNSUPPORTED_LAYER",
                 "Choose a single editable shape group or provide its existing paintKey.");
  auto slot = stroke ? shape->stroke : shape->fill;
  if (action == "remove") {
    auto next = model::removePaint(layer, family);
    if (!next) return error("PAINT_NOT_FOUND", "This layer does not have the requested paint.");
    layer = std::move(*next);
    return std::nullopt;
  }
  if (action == "add") {
    if (slot) return error("PAINT_EXISTS", "This paint slot already exists. Use set to edit it.");
    // Adding a paint can shift the items of the group, so the shape is examined again and the slot
    // taken from the new layer. If nothing was added, the slot stays empty and the check below
    // refuses.
    layer = model::addPaint(layer, family).value_or(layer);
    shape = model::editableShapeLayer(layer);
    slot = shape ? (stroke ? shape->stroke : shape->fill) : std::nullopt;
  }
  if (!slot) return error("PAINT_NOT_FOUND", "Use the add action to create the paint.");
  // Reached by "add" as well as "set", so a new paint gets its settings in the same edit.
  return applySettings(layer, itemOfEditableGroup(*slot), input, at);
}

}  // namespace

ToolOutcome setShapePaint(Instance& in, const Value& input) {
  EditTarget t;
  if (auto e = startLayerEdit(in, input, t)) return failed(*e);
  // A missing action means "set", so a call with only a target is refused for lacking settings.
  std::string action(input["action"].as_string("set"));
  bool settings = false;
  for (const char* key : kSettings) settings = settings || input.contains(key);
  if (action == "set" && !settings) return invalidInput("Supply at least one paint property.");
  if (action == "remove" && (settings || input.contains("frame")))
    return invalidInput("Remove does not accept paint settings or a frame.");
  if (action != "set" && input.contains("paintKey"))
    return invalidInput("Use paintKey for editing an existing paint.");
  // Checked here because applySettings would write `lc` and `lj` onto a fill without complaint.
  if (!strokeSide(input["target"].as_string()) &&
      (input.contains("width") || input.contains("lineCap") || input.contains("lineJoin")))
    return invalidInput("Width, cap and join apply to strokes.");
  if (auto e = checkFrame(in, t.at.frame)) return failed(*e);
  std::optional<Error> refused;
  // A refusal after the paint was added also discards the new paint, because both exist only in
  // `next` until it is returned.
  in.changeLayer(t.id, [&](const Value& layer) -> std::optional<Value> {
    Value next = layer;
    refused = editPaint(next, input, action, t.at);
    if (refused) return std::nullopt;
    return next;
  });
  if (refused) return failed(*refused);
  return ToolOutcome::ok(withScope(in, {{Value("layerId"), Value(static_cast<double>(t.id))},
                                        {Value("target"), input["target"]},
                                        {Value("action"), Value(action)}}));
}

}  // namespace qm::agent
