// set_shape_geometry and set_shape_group_transform: the primitive's own
// numbers, and the transform of a nested shape group.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/agent/appearance_tools.h"
#include "engine/agent/edit_target.h"
#include "engine/agent/kinds.h"
#include "engine/agent/layer_detail.h"
#include "engine/core/instance.h"
#include "engine/model/keyframes.h"
#include "engine/model/layer_ops.h"
#include "engine/model/property_path.h"
#include "engine/model/shape_items.h"

namespace qm::agent {

namespace {

Error error(const char* code, std::string message) { return Error{code, std::move(message), ""}; }

// ---- set_shape_geometry

std::optional<Error> editGeometry(Value& layer, const Value& input, const WriteAt& at) {
  // Fields that do not suit the shape are refused before the first write. The writes can still
  // refuse later, with earlier ones already in `layer`, so the caller passes a copy.
  auto shape = model::editableShapeLayer(layer);
  // Without an editable shape `ty` stays empty and fails the next test, so past that test `shape`
  // holds a value.
  std::string_view ty =
      shape ? model::editableItems(layer)[shape->geometry]["ty"].as_string() : std::string_view();
  if (ty != "rc" && ty != "el" && ty != "sr")
    return error("UNSUPPORTED_LAYER", "Choose a single editable rectangle, star or polygon.");
  const std::string item = "shapes.0.it." + std::to_string(shape->geometry);
  // Refers into `layer`, which the writes below replace, so it is read only ahead of the first of
  // them. The same goes for `ty`.
  const Value& geometry = model::editableItems(layer)[shape->geometry];
  const Value* corner = input.find("cornerRadius");
  // An ellipse passes the type test but takes none of the four fields: a corner radius is refused
  // here, the star fields just below.
  if (corner && ty != "rc") return error("INVALID_INPUT", "Corner radius applies to rectangles.");
  bool starFields =
      input.contains("points") || input.contains("innerRadius") || input.contains("outerRadius");
  if (starFields && ty != "sr")
    return error("INVALID_INPUT", "Point count and radii apply to stars or polygons.");
  // A missing `sy` counts as 1, so inner radius is refused only when another value is stored.
  if (input.contains("innerRadius") && model::numberOr(geometry["sy"], 1) != 1)
    return error("INVALID_INPUT", "Inner radius applies to stars.");

  if (corner) {
    // A radius beyond half the shorter side is drawn as that half anyway;
    // storing it would make the number lie about the shape.
    std::vector<double> size = model::valueAtFrame(geometry["s"], at.frame);
    double radius = corner->as_number();
    // On a 200 by 60 rectangle a request for 50 is stored as 30. std::fabs keeps a negative size
    // from producing a negative radius.
    if (size.size() >= 2)
      radius = std::min({radius, std::fabs(size[0]) / 2, std::fabs(size[1]) / 2});
    if (auto e = writeLayerProperty(layer, item + ".r", {radius}, at, "corner radius")) return e;
  }
  if (const Value* points = input.find("points"))
    if (auto e = writeLayerProperty(layer, item + ".pt", {points->as_number()}, at, "point count"))
      return e;
  // Has to come before the inner radius, whose limit is read back from the layer this write
  // updates.
  if (const Value* outer = input.find("outerRadius"))
    if (auto e = writeLayerProperty(layer, item + ".or", {outer->as_number()}, at, "outer radius"))
      return e;
  if (const Value* inner = input.find("innerRadius")) {
    // An inner radius beyond the outer one turns the star inside out.
    double radius = inner->as_number();
    // Sampled at the frame being written, after a new outer radius from the same call has landed:
    // with an outer radius of 40, a requested 55 is stored as 40.
    if (const Value* outer = model::propertyAt(layer, item + ".or")) {
      std::vector<double> v = model::valueAtFrame(*outer, at.frame);
      if (!v.empty()) radius = std::min(radius, v[0]);
    }
    if (auto e = writeLayerProperty(layer, item + ".ir", {radius}, at, "inner radius")) return e;
  }
  return std::nullopt;
}

// ---- set_shape_group_transform

// The steps to the item list of the group at `path` (indices into `shapes`,
// then into each group's `it`), or none when the path names no group.
std::optional<Value::Path> groupItemsPath(const Value& layer, const Value& path) {
  // Grows in step with `list`: the group path [0, 1] ends as "shapes", 0, "it", 1, "it". An index
  // past the end, or an item that is not a group with an `it` list, ends the walk.
  Value::Path steps{"shapes"};
  const Value* list = &layer["shapes"];
  for (const Value& index : path.items()) {
    double i = index.as_number();
    if (!list->is_array() || i >= static_cast<double>(list->size())) return std::nullopt;
    const Value& group = (*list)[static_cast<std::size_t>(i)];
    if (group["ty"].as_string() != "gr" || !group["it"].is_array()) return std::nullopt;
    steps.emplace_back(static_cast<std::size_t>(i));
    steps.emplace_back("it");
    list = &group["it"];
  }
  return steps;
}

// Pairs an input field with the key it writes in the group's `tr` item.
struct TransformField {
  const char* input;
  const char* key;
};
constexpr TransformField kGroupFields[] = {
    {"position", "p"}, {"scale", "s"}, {"rotation", "r"}, {"opacity", "o"}};

std::optional<Error> editGroupTransform(Value& layer, const Value& input, const WriteAt& at) {
  const Error cannot = error("UNSUPPORTED_PROPERTY",
                             "This group transform cannot be edited at the requested frame.");
  for (const TransformField& f : kGroupFields) {
    const Value* given = input.find(f.input);
    if (!given) continue;
    const Error notEditable = error(
        "UNSUPPORTED_PROPERTY",
        std::string("Choose a current shape group with an editable ") + f.key + " transform.");
    // Resolved afresh for each field because the end of the loop body replaces `layer`. A
    // transform item created for the position is thus found again for the scale instead of being
    // added twice.
    auto steps = groupItemsPath(layer, input["groupPath"]);
    if (!steps) return notEditable;
    Value items = *layer.get_in(*steps);
    std::optional<std::size_t> tr;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i]["ty"].as_string() == "tr") {
        tr = i;
        break;
      }
    // A group without a transform item draws with the identity transform;
    // writing one creates the item with those values.
    Value transform = tr ? items[*tr] : model::transformItem();
    const Value* found = transform.find(f.key);
    bool position = std::string_view(f.key) == "p";
    // Position gets the looser test because it may carry spatial tangents, which
    // isEditableProperty does not accept; the branch further down handles that case separately.
    bool ok =
        found && (position ? model::isAnimatableProperty(found) : model::isEditableProperty(found));
    if (!ok) return notEditable;
    Value property = *found;
    if (model::isAnimated(property) && !at.explicitFrame)
      return error("FRAME_REQUIRED",
                   "Supply an absolute frame to edit an animated group transform.");
    std::vector<double> value = model::valueAtFrame(property, at.frame);
    std::vector<double> numbers = inputNumbers(*given);
    // The sampled value sets how many numbers fit. Fewer are allowed and leave the remaining
    // components alone: {50} on a scale of {100, 80} gives {50, 80}.
    if (value.size() < numbers.size()) return cannot;
    // If the path is at {100, 40} on this frame and {130, 60} is given, the offset is 30 and 20.
    // No key is added, even with an explicit frame.
    if (position && !model::isEditableProperty(property)) {
      // A motion path with spatial tangents keeps its shape: it moves as a whole.
      property = model::offsetPosition(property, numbers[0] - value[0], numbers[1] - value[1]);
    } else {
      for (std::size_t i = 0; i < numbers.size(); ++i) value[i] = numbers[i];
      // An explicit frame places a key first, so that the value set next belongs to it. Without
      // one the property is static here, since animated ones were refused above.
      if (at.explicitFrame) property = model::addKeyframeAt(property, at.frame);
      property = model::setValueAtFrame(property, at.frame, value);
    }
    transform = transform.set(f.key, std::move(property));
    // A new transform item goes to the end of the list, so the indices of the existing items, and
    // paths built from them, still hold.
    items = tr ? items.set(*tr, std::move(transform)) : items.push_back(std::move(transform));
    layer = layer.set_in(*steps, std::move(items));
  }
  return std::nullopt;
}

}  // namespace

ToolOutcome setShapeGeometry(Instance& in, const Value& input) {
  EditTarget t;
  if (auto e = startLayerEdit(in, input, t)) return failed(*e);
  if (!input.contains("cornerRadius") && !input.contains("points") &&
      !input.contains("innerRadius") && !input.contains("outerRadius"))
    return invalidInput("Supply a geometry property to update.");
  if (auto e = checkFrame(in, t.at.frame)) return failed(*e);
  std::optional<Error> refused;
  // The edit works on a copy that is handed back only if nothing was refused, so a failure on the
  // last field also drops the writes before it.
  in.changeLayer(t.id, [&](const Value& layer) -> std::optional<Value> {
    Value next = layer;
    refused = editGeometry(next, input, t.at);
    if (refused) return std::nullopt;
    return next;
  });
  if (refused) return failed(*refused);
  // Fetched again after the edit, so the summary reports the radii as stored, after limiting, and
  // not as requested.
  const Value* layer = in.findLayer(t.id);
  return ToolOutcome::ok(withScope(in, {{Value("layerId"), Value(static_cast<double>(t.id))},
                                        {Value("frame"), Value(t.at.frame)},
                                        {Value("geometry"), geometrySummary(*layer, t.at.frame)}}));
}

ToolOutcome setShapeGroupTransform(Instance& in, const Value& input) {
  EditTarget t;
  if (auto e = startLayerEdit(in, input, t)) return failed(*e);
  bool any = false;
  // At least one field is required: the edit loop skips absent ones and would otherwise report
  // success for a call that changed nothing.
  for (const TransformField& f : kGroupFields) any = any || input.contains(f.input);
  if (!any) return invalidInput("Supply a shape group transform to update.");
  if (auto e = checkFrame(in, t.at.frame)) return failed(*e);
  std::optional<Error> refused;
  in.changeLayer(t.id, [&](const Value& layer) -> std::optional<Value> {
    Value next = layer;
    refused = editGroupTransform(next, input, t.at);
    if (refused) return std::nullopt;
    return next;
  });
  if (refused) return failed(*refused);
  return ToolOutcome::ok(withScope(in, {{Value("layerId"), Value(static_cast<double>(t.id))},
                                        {Value("groupPath"), input["groupPath"]},
                                        {Value("frame"), Value(t.at.frame)}}));
}

}  // namespace qm::agent
