// The property panel's shape effects of a shape layer: trim paths and repeaters,
// added into the first group that can take them, removed, and their values written
// at the current frame (trim start and end 0..100, a repeater's copies at least 0).
#include <cmath>

#include "engine/core/commands/define.h"
#include "engine/model/keyframes.h"
#include "engine/model/layers.h"
#include "engine/model/number_field.h"
#include "engine/model/property_path.h"
#include "engine/model/shape_style.h"

namespace qm::core {

namespace {

// Depth limit for collect. The top list counts as depth 0 and the test is "greater than", so lists
// down to depth 32 are read and anything nested deeper is silently left out. This bounds the
// recursion.
constexpr int kMaxDepth = 32;

// Builds one panel row. The shown value is the first component of the property at `frame`, or 0
// when the property is missing or has no components. The row's path joins the item's path and the
// name: "shapes.0.it.3" with "tr.so" gives "shapes.0.it.3.tr.so", the form setShapeEffectValue
// accepts back.
Value field(const Value& item, const std::string& path, const std::string& name, double frame) {
  const Value* prop = model::propertyAt(item, name);
  std::vector<double> v = prop ? model::valueAtFrame(*prop, frame) : std::vector<double>{};
  double value = v.empty() ? 0 : v.front();
  bool keyed = false;
  // A key counts only when its time equals `frame` exactly, so between two keys the row reports
  // animated true and keyed false.
  if (prop && model::isAnimated(*prop))
    for (const Value& k : model::keysOf(*prop).items()) keyed = keyed || model::keyTime(k) == frame;
  return Value::object({{"field", name},
                        {"path", path + "." + name},
                        {"value", value},
                        {"text", model::fieldText(value)},
                        {"animated", prop && model::isAnimated(*prop)},
                        {"keyed", keyed}});
}

// Walks the items depth first into one shared builder, so the result is a flat list in document
// order. A group at index 0 of "shapes" passes on "shapes.0.it", and its fourth item gets
// "shapes.0.it.3", a path that itemPath can turn back into steps.
void collect(const Value& items, const std::string& prefix, double frame, json::ArrayBuilder& out,
             int depth) {
  if (depth > kMaxDepth) return;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Value& item = items[i];
    std::string path = prefix + "." + std::to_string(i);
    std::string_view ty = item["ty"].as_string();
    if (ty == "gr") collect(item["it"], path + ".it", frame, out, depth + 1);
    if (ty != "tm" && ty != "rp") continue;
    json::ArrayBuilder fields;
    // The item type picks the candidate fields. Dotted names reach into the nested `tr` object,
    // and a field the item lacks is left out instead of being shown as 0.
    for (const char* f : ty == "tm" ? std::vector<const char*>{"s", "e", "o"}
                                    : std::vector<const char*>{"c", "o", "tr.so", "tr.eo"})
      if (model::propertyAt(item, f)) fields.push(field(item, path, f, frame));
    out.push(Value::object(
        {{"kind", ty == "tm" ? "trim" : "repeater"}, {"path", path}, {"fields", fields.build()}}));
  }
}

// The index path of an item given as "shapes.0.it.3".
std::optional<Value::Path> itemPath(std::string_view path) {
  Value::Path out;
  std::size_t start = 0;
  // The bound includes path.size() so that an empty path or a trailing dot still gets one more
  // round. That round finds an empty step and refuses the path, as with "shapes.0.".
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    std::string_view step = path.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (step.empty()) return std::nullopt;
    // A step made only of digits becomes a list index and any other step an object key, so
    // "shapes.0.it.3" yields key, index, key, index.
    bool digits = step.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits)
      out.emplace_back(static_cast<std::size_t>(std::stoul(std::string(step))));
    else
      out.emplace_back(std::string(step));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// The gate of the three commands below: gives no id when there is no primary layer, when it is
// locked or when it is not a shape layer. A missing `locked` counts as unlocked. Callers answer
// with a null path or `ignored`, not with a failure.
std::optional<LayerId> editablePrimary(const Instance& in) {
  const Value* layer = in.primaryLayer();
  if (!layer || (*layer)["locked"].as_bool(false) || model::layerKind(*layer) != model::kShape)
    return std::nullopt;
  return in.primary();
}

}  // namespace

// Returns null for a layer of another kind but an empty list for a shape layer without effects, so
// the two cases can be told apart. A locked layer is still listed, because nothing is written
// here.
Value shapeEffectsPanel(const Value& layer, double frame) {
  if (model::layerKind(layer) != model::kShape) return Value();
  json::ArrayBuilder out;
  collect(layer["shapes"], "shapes", frame, out, 0);
  return out.build();
}

void registerPanelShapeEffectCommands(CommandRegistry& r) {
  action(r, "addShapeEffect",
         "Adds trim paths or a repeater to the primary shape layer, in the first group that "
         "can take it.",
         field::object({{"kind", field::enumeration("The effect.", {"trim", "repeater"})}}),
         "{ path: string | null }", [](Instance& in, const Value& input) {
           auto id = editablePrimary(in);
           if (!id) return Outcome::ok(Value::object({{"path", Value()}}));
           bool trim = input["kind"].as_string() == "trim";
           // Filled inside the callback and read after changeLayer returns; it is reported only
           // when the change went through, otherwise the result holds null.
           std::string path;
           bool done = in.changeLayer(*id, [&](const Value& layer) -> std::optional<Value> {
             auto inserted = trim ? model::insertTrimPaths(layer) : model::insertRepeater(layer);
             if (!inserted) return std::nullopt;
             path = inserted->prefix;
             return inserted->layer;
           });
           return Outcome::ok(Value::object({{"path", done ? Value(path) : Value()}}));
         });

  action(r, "removeShapeEffect", "Removes a trim paths or repeater item of the primary layer.",
         field::object({{"path", field::string("The item's path, e.g. shapes.0.it.3.", 256)}}),
         "{ ignored: boolean }", [](Instance& in, const Value& input) {
           auto id = editablePrimary(in);
           auto path = itemPath(input["path"].as_string());
           // The shortest usable path is a list and an index, such as "shapes.0". Requiring an
           // index at the end means the path names a list item and not a member such as "it".
           if (!id || !path || path->size() < 2 || !path->back().is_index())
             return Outcome::ok(Value::object({{"ignored", true}}));
           bool done = in.changeLayer(*id, [&](const Value& layer) -> std::optional<Value> {
             const Value* item = layer.get_in(*path);
             if (!item) return std::nullopt;
             std::string_view ty = (*item)["ty"].as_string();
             // Groups and drawn shapes can be reached by the same kind of path, so the type is
             // tested before erasing and everything but the two effects stays.
             if (ty != "tm" && ty != "rp") return std::nullopt;
             return layer.erase_in(*path);
           });
           return Outcome::ok(Value::object({{"ignored", !done}}));
         });

  action(r, "setShapeEffectValue",
         "Writes a trim paths or repeater value of the primary layer at the current frame "
         "(trim start and end clamped to 0..100, copies at least 0).",
         field::object({{"path", field::string("The property's path.", 256)},
                        {"value", field::number("The value.", -1e12, 1e12)}}),
         "{ ignored: boolean }", [](Instance& in, const Value& input) {
           auto id = editablePrimary(in);
           std::string path(input["path"].as_string());
           if (!id) return Outcome::ok(Value::object({{"ignored", true}}));
           // Dereferencing the primary layer relies on the check above: editablePrimary gives an
           // id only when that layer exists.
           const Value* prop = model::propertyAt(*in.primaryLayer(), path);
           if (!prop || !model::isEditableProperty(prop))
             return Outcome::fail(kInvalidInput, "No editable value at \"" + path + "\".",
                                  "input.path");
           // The item holding the value decides its rule.
           std::size_t dot = path.rfind('.');
           std::string name = path.substr(dot + 1);
           std::string owner = path.substr(0, dot);
           // For "shapes.0.it.3.tr.so" the first cut leaves "shapes.0.it.3.tr", so one more step
           // is removed to reach "shapes.0.it.3", the item whose `ty` is tested. Other names sit
           // directly on the item.
           if (name == "so" || name == "eo") owner = owner.substr(0, owner.rfind('.'));  // tr.so
           auto ownerPath = itemPath(owner);
           const Value* item = ownerPath ? in.primaryLayer()->get_in(*ownerPath) : nullptr;
           // A view into the item's own string, so it is used up before changeLayer runs. When no
           // item is found it stays empty and the path is refused below.
           std::string_view ty = item ? (*item)["ty"].as_string() : std::string_view();
           if (ty != "tm" && ty != "rp")
             return Outcome::fail(kInvalidInput, "\"" + path + "\" is not a shape effect value.",
                                  "input.path");
           double v = input["value"].as_number();
           // A start of 130 is stored as 100 and an end of -5 as 0, while a trim's `o` passes
           // through unclamped.
           if (ty == "tm" && (name == "s" || name == "e")) v = std::clamp(v, 0.0, 100.0);
           // Only the lower bound is enforced: -2 copies become 0, and a fraction is kept as
           // given.
           if (ty == "rp" && name == "c") v = std::max(0.0, v);
           double frame = in.frame();
           CommitOptions options;
           // The key names both layer and property, so writes to another property or another layer
           // carry a different key.
           options.mergeKey = "shape:" + idString(*id) + ":" + path;
           bool done = in.changeLayer(
               *id,
               [&](const Value& layer) -> std::optional<Value> {
                 // Looked up again in the layer handed to the callback, so the new value is built
                 // from the same layer that it is written into. The earlier pointer served only
                 // the checks.
                 const Value* p = model::propertyAt(layer, path);
                 if (!p) return std::nullopt;
                 return model::setPropertyAt(layer, path, model::setValueAtFrame(*p, frame, {v}));
               },
               options);
           return Outcome::ok(Value::object({{"ignored", !done}}));
         });
}

}  // namespace qm::core
