// The property panel's appearance controls for an editable shape layer: its fill and
// stroke (added or removed), their solid colour, opacity (0..100) and the stroke's
// width (at least 0), written at the current frame. A colour given with an alpha
// (#rrggbbaa) folds the alpha into the item's opacity.
#include <cmath>

#include "engine/core/commands/define.h"
#include "engine/model/colors.h"
#include "engine/model/keyframes.h"
#include "engine/model/number_field.h"
#include "engine/model/shape_items.h"

namespace qm::core {

namespace {

// Describes the fill and stroke of a shape layer for the panel and changes them, either by editing
// a value or by adding or removing the whole paint item. appearancePanel and both commands locate
// a paint through editableShapeLayer and paintIndex, where an empty index means the paint is
// absent. Edits run inside changeLayer on a copy of the items, and shaped puts the new list back
// into the layer. Gradients are only displayed here, through gradientControls; setShapePaint
// changes the colour of solid paints alone, while opacity applies to both kinds.
double first(const std::vector<double>& v, double fallback = 0) {
  return v.empty() ? fallback : v.front();
}

std::optional<std::size_t> paintIndex(const model::EditableShape& shape, bool stroke) {
  return stroke ? shape.stroke : shape.fill;
}

// Replaces the item list of the first shape and keeps the other shapes and the remaining layer
// fields.
Value shaped(const Value& layer, const Value& items) {
  Value shapes = layer["shapes"];
  return layer.set("shapes", shapes.set(0, shapes[0].set("it", items)));
}

// Two hex digits at a position, as 0..1; none when they are not hex.
std::optional<double> hexByte(std::string_view s, std::size_t at) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // The caller must make sure that two characters exist at this position, since there is no length
  // check. setShapePaint asks for position 7 only when the text has nine characters.
  int hi = digit(s[at]), lo = digit(s[at + 1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  // Two digits span 0 to 255, so "80" is 8 * 16 + 0 = 128 and gives about 0.502, while "ff" gives
  // exactly 1.
  return (hi * 16 + lo) / 255.0;
}

}  // namespace

// Defined with the gradient commands and declared here by hand, so a change of its signature has
// to be made in both places.
Value gradientControls(const Value& item);
// The precomposition's asset paints: their own file, registered with these.
void registerPanelAssetPaintCommands(CommandRegistry& r);

// The appearance controls of the layer at the frame, or null.
Value appearancePanel(const Value& layer, double frame) {
  auto shape = model::editableShapeLayer(layer);
  if (!shape) return Value();
  const Value& items = model::editableItems(layer);
  // Builds the record of one paint, or null when the layer lacks it, so the panel can tell a
  // missing stroke from one of width 0.
  auto paint = [&](bool stroke) -> Value {
    auto index = paintIndex(*shape, stroke);
    if (!index) return Value();
    const Value& item = items[*index];
    std::string ty(item["ty"].as_string());
    // Any item type other than "fl" and "st" is treated as a gradient from here on.
    bool solid = ty == "fl" || ty == "st";
    // A paint without an opacity value counts as fully opaque, hence the fallback of 100 in place
    // of the usual 0.
    double opacity = first(model::valueAtFrame(item["o"], frame), 100);
    json::ObjectBuilder out;
    out.set("index", static_cast<double>(*index));
    // Only a "t" of 2 makes a gradient radial; a missing one counts as 1 and shows as linear.
    out.set("kind", solid ? "solid" : item["t"].as_number(1) == 2 ? "radial" : "linear");
    out.set("color",
            solid ? Value(model::colorToHex(model::valueAtFrame(item["c"], frame))) : Value());
    // At most one of colour and gradient is filled in. For a gradient that gradientControls cannot
    // read both are null, although the kind still says radial or linear.
    out.set("gradient", solid ? Value() : gradientControls(item));
    out.set("opacity", Value::object({{"value", opacity}, {"text", model::fieldText(opacity)}}));
    if (stroke) {
      double w = first(model::valueAtFrame(item["w"], frame), 0);
      out.set("width", Value::object({{"value", w}, {"text", model::fieldText(w)}}));
    }
    return out.build();
  };
  return Value::object({{"fill", paint(false)}, {"stroke", paint(true)}});
}

void registerPanelPaintCommands(CommandRegistry& r) {
  // Calling this function registers the asset paint commands as well, so they need no separate
  // registration.
  registerPanelAssetPaintCommands(r);
  action(
      r, "setShapePaint",
      "Edits the primary shape layer's fill or stroke at the current frame: its solid colour "
      "(#rrggbb, or #rrggbbaa whose alpha becomes the opacity), opacity (clamped to 0..100) "
      "or the stroke's width (at least 0).",
      field::object({{"paint", field::enumeration("Which paint.", {"fill", "stroke"})},
                     {"field", field::enumeration("The control.", {"color", "opacity", "width"})},
                     {"color", field::optional(field::string("#rrggbb or #rrggbbaa.", 9))},
                     {"value", field::optional(field::number("Opacity or width.", -1e12, 1e12))}}),
      "{ ignored: boolean }", [](Instance& in, const Value& input) {
        const Value* primary = in.primaryLayer();
        Value ignored = Value::object({{"ignored", true}});
        if (!primary || (*primary)["locked"].as_bool(false)) return Outcome::ok(ignored);
        auto shape = model::editableShapeLayer(*primary);
        bool stroke = input["paint"].as_string() == "stroke";
        auto index = shape ? paintIndex(*shape, stroke) : std::nullopt;
        if (!index) return Outcome::ok(ignored);
        std::string f(input["field"].as_string());
        // Only a stroke has a width, so asking for a fill's width is ignored before its inputs are
        // checked.
        if (f == "width" && !stroke) return Outcome::ok(ignored);
        // The schema marks both inputs as optional because which one is needed depends on the
        // field: "color" needs the colour, the other two need the value.
        if (f == "color" ? !input.contains("color") : !input.contains("value"))
          return Outcome::fail(
              kInvalidInput, f == "color" ? "input.color is required." : "input.value is required.",
              f == "color" ? "input.color" : "input.value");
        LayerId id = *in.primary();
        double frame = in.frame();
        CommitOptions options;
        // The item index tells fill from stroke, so opacity edits of the two on one layer get
        // different keys.
        options.mergeKey = "app:" + idString(id) + ":" + std::to_string(*index) + ":" + f;
        bool done = in.changeLayer(
            id,
            [&](const Value& layer) -> std::optional<Value> {
              Value items = model::editableItems(layer);
              // A working copy: the writes below pile up in it, and nothing reaches the layer
              // unless the callback returns a new one.
              Value item = items[*index];
              auto write = [&](const char* field, std::vector<double> v) {
                item = item.set(field, model::setValueAtFrame(item[field], frame, v));
              };
              if (f == "color") {
                std::string hex(input["color"].as_string());
                if (!item["c"].is_object()) return std::nullopt;  // a gradient
                // Cuts the alpha digits off, so "#ff000080" is parsed as "#ff0000" and the alpha
                // is dealt with afterwards.
                std::string rgb = hex.size() == 9 ? hex.substr(0, 7) : hex;
                auto color = model::colorFromHex(rgb, model::valueAtFrame(item["c"], frame));
                if (!color) return std::nullopt;
                write("c", *color);
                if (hex.size() == 9) {
                  auto alpha = hexByte(hex, 7);
                  // A bad alpha pair drops the colour too, because it has so far been written only
                  // to the working copy.
                  if (!alpha) return std::nullopt;
                  // Turns the fraction into a percentage with one decimal: "80" gives 0.50196,
                  // which becomes 502 after scaling and rounding, and then 50.2. A six-digit
                  // colour leaves the opacity untouched.
                  write("o", {std::round(*alpha * 1000) / 10});
                }
              } else if (f == "opacity") {
                write("o", {std::clamp(input["value"].as_number(), 0.0, 100.0)});
              } else {
                // Only "width" gets this far. Negative widths become 0, and there is no upper
                // limit besides that of the input schema.
                write("w", {std::max(0.0, input["value"].as_number())});
              }
              // Choosing the colour or value the paint already has yields no new layer.
              if (item == items[*index]) return std::nullopt;
              return shaped(layer, items.set(*index, item));
            },
            options);
        return Outcome::ok(Value::object({{"ignored", !done}}));
      });

  action(r, "setShapePaintPresent", "Adds or removes the primary shape layer's fill or stroke.",
         field::object({{"paint", field::enumeration("Which paint.", {"fill", "stroke"})},
                        {"present", field::boolean("Wanted.")}}),
         "{ ignored: boolean }", [](Instance& in, const Value& input) {
           const Value* primary = in.primaryLayer();
           Value ignored = Value::object({{"ignored", true}});
           if (!primary || (*primary)["locked"].as_bool(false)) return Outcome::ok(ignored);
           auto shape = model::editableShapeLayer(*primary);
           if (!shape) return Outcome::ok(ignored);
           bool stroke = input["paint"].as_string() == "stroke";
           bool present = input["present"].as_bool();
           auto index = paintIndex(*shape, stroke);
           // Nothing to do when the paint is already in the wanted state. Past this line the index
           // is set exactly when the paint is to be removed, which is what lets the removal below
           // dereference it.
           if (index.has_value() == present) return Outcome::ok(ignored);
           bool done =
               in.changeLayer(*in.primary(), [&](const Value& layer) -> std::optional<Value> {
                 Value items = model::editableItems(layer);
                 if (!present) {
                   // The other items are copied in their existing order, so geometry and transform
                   // keep their places relative to each other.
                   std::vector<Value> kept;
                   for (std::size_t i = 0; i < items.size(); ++i)
                     if (i != *index) kept.push_back(items[i]);
                   return shaped(layer, Value::array(std::move(kept)));
                 }
                 // The editable order: geometry, fill, stroke, transform last.
                 std::size_t at = stroke ? shape->transform : shape->geometry + 1;
                 // A new paint starts out with the model's default colour. Removing a paint and
                 // adding it again does not bring back its earlier colour, opacity or width.
                 Value item = stroke ? model::strokeItem(model::defaultStrokeColor())
                                     : model::fillItem(model::defaultShapeColor());
                 return shaped(layer, items.insert(at, item));
               });
           return Outcome::ok(Value::object({{"ignored", !done}}));
         });
}

}  // namespace qm::core
