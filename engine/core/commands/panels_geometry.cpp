// The property panel's geometry controls for an editable shape layer: a rectangle's or
// ellipse's size and a rectangle's corner radius, a star's or polygon's points and
// radii, each written at the current frame with its rule and merge key; and the key
// toggle of any property of the primary layer by its path.
#include <cmath>

#include "engine/core/commands/define.h"
#include "engine/model/keyframes.h"
#include "engine/model/number_field.h"
#include "engine/model/property_path.h"
#include "engine/model/shape_items.h"

namespace qm::core {

namespace {

// Turns the shape data of a layer into panel controls, and turns edits of those controls back into
// layer values. geometryPanel finds the geometry item through editableShapeLayer and gives each
// control its value at the frame, a text form and the path of the property behind it.
// setShapeGeometry uses the same lookup, edits a copy of the item inside changeLayer and puts it
// back into the first shape's item list. togglePropertyKey takes a property path and flips the key
// at the current frame. Both commands take the layer and the frame from the Instance, and both
// leave a locked layer alone.
double first(const std::vector<double>& v, double fallback = 0) {
  return v.empty() ? fallback : v.front();
}

// A missing or static property has no keys and gives false. The time must equal the frame exactly:
// a key at 10 does not count at frame 10.5.
bool keyedAt(const Value* prop, double frame) {
  if (!prop || !model::isAnimated(*prop)) return false;
  for (const Value& k : model::keysOf(*prop).items())
    if (model::keyTime(k) == frame) return true;
  return false;
}

Value control(const Value& item, const std::string& path, const char* field, double value,
              double frame, int decimals) {
  // Null when the item lacks the field; the animated and keyed flags then both come out false.
  const Value* prop = item.find(field);
  return Value::object({{"path", path + "." + field},
                        {"value", value},
                        {"text", model::fieldText(value, decimals)},
                        {"animated", prop && model::isAnimated(*prop)},
                        {"keyed", keyedAt(prop, frame)}});
}

}  // namespace

// The geometry controls of the layer at the frame, or null.
Value geometryPanel(const Value& layer, double frame) {
  auto shape = model::editableShapeLayer(layer);
  if (!shape) return Value();
  const Value& item = model::editableItems(layer)[shape->geometry];
  std::string ty(item["ty"].as_string());
  // The index is that of the geometry item within the first shape's list, so with geometry at 1
  // the width control gets the path "shapes.0.it.1.s".
  std::string path = "shapes.0.it." + std::to_string(shape->geometry);
  json::ObjectBuilder out;
  out.set("kind", ty);
  if (ty == "rc" || ty == "el") {
    std::vector<double> size = model::valueAtFrame(item["s"], frame);
    // Width and height are the two components of the one property "s". They share a path and key
    // flags, so toggling the key of one toggles the other as well.
    out.set("width", control(item, path, "s", first(size), frame, 2));
    // A size with a single component serves as both width and height.
    out.set("height", control(item, path, "s", size.size() > 1 ? size[1] : first(size), frame, 2));
    if (ty == "rc")
      out.set("radius",
              control(item, path, "r", first(model::valueAtFrame(item["r"], frame)), frame, 3));
  } else if (ty == "sr") {
    // A missing "sy" counts as 1, which means a star; another value means a polygon, which gets no
    // inner radius control below.
    out.set("star", item["sy"].as_number(1) == 1);
    out.set("points",
            control(item, path, "pt", first(model::valueAtFrame(item["pt"], frame)), frame, 3));
    out.set("outer",
            control(item, path, "or", first(model::valueAtFrame(item["or"], frame)), frame, 3));
    if (item["sy"].as_number(1) == 1)
      out.set("inner",
              control(item, path, "ir", first(model::valueAtFrame(item["ir"], frame)), frame, 3));
  }
  return out.build();
}

void registerPanelGeometryCommands(CommandRegistry& r) {
  action(r, "setShapeGeometry",
         "Edits the primary shape layer's geometry at the current frame: width or height (a "
         "static corner radius is re-clamped to half the smaller side), corner radius (0..half "
         "the smaller side), points (rounded, 3..100), outer radius (at least 1) or inner "
         "radius (0..the outer radius).",
         field::object({{"field", field::enumeration("The control.", {"width", "height", "radius",
                                                                      "points", "outer", "inner"})},
                        {"value", field::number("The value.", -1e12, 1e12)}}),
         "{ ignored: boolean }", [](Instance& in, const Value& input) {
           const Value* primary = in.primaryLayer();
           Value ignored = Value::object({{"ignored", true}});
           // Having no layer, a locked one or a shape that is not editable is a normal answer with
           // ignored set, not a failure.
           if (!primary || (*primary)["locked"].as_bool(false)) return Outcome::ok(ignored);
           auto shape = model::editableShapeLayer(*primary);
           if (!shape) return Outcome::ok(ignored);
           LayerId id = *in.primary();
           std::string f(input["field"].as_string());
           double v = input["value"].as_number();
           double frame = in.frame();
           const std::size_t gi = shape->geometry;
           std::string ty(model::editableItems(*primary)[gi]["ty"].as_string());
           bool sized = ty == "rc" || ty == "el";
           // The three size controls belong to "rc" and "el", the other controls to the remaining
           // geometry. "points" on an ellipse compares false with true and is ignored, as is
           // "width" on a star.
           if ((f == "width" || f == "height" || f == "radius") != sized)
             return Outcome::ok(ignored);
           // An ellipse passes the test above with "radius", since it counts as sized, so it has
           // to be turned away here.
           if (f == "radius" && ty != "rc") return Outcome::ok(ignored);
           CommitOptions options;
           // The layer id and the control are both part of the key, so width edits and height
           // edits of one layer carry different keys.
           options.mergeKey = (sized ? "shape:" : "star:") + idString(id) + ":" + f;
           bool done = in.changeLayer(
               id,
               [&](const Value& layer) -> std::optional<Value> {
                 // The items are read again from the layer handed to the callback; only the index
                 // and type found earlier are carried over.
                 Value items = model::editableItems(layer);
                 Value item = items[gi];
                 // Reads from the working copy, so it sees what write has already stored during
                 // this edit.
                 auto at = [&](const char* field) {
                   return first(model::valueAtFrame(item[field], frame));
                 };
                 auto write = [&](const char* field, std::vector<double> value) {
                   // set returns a changed value instead of altering the item in place, so the
                   // result has to be assigned back.
                   item = item.set(field, model::setValueAtFrame(item[field], frame, value));
                 };
                 if (f == "width" || f == "height") {
                   // Written as a negation so that NaN is refused along with negative sizes.
                   if (!(v >= 0)) return std::nullopt;
                   // Both components are needed because the property is written whole. The loop
                   // below pads a short size: an empty one becomes 0, 0 and a lone 50 becomes 50,
                   // 50.
                   std::vector<double> size = model::valueAtFrame(item["s"], frame);
                   while (size.size() < 2) size.push_back(size.empty() ? 0 : size.front());
                   size[f == "width" ? 0 : 1] = v;
                   write("s", size);
                   // A static corner radius never exceeds half the smaller side.
                   if (ty == "rc" && item["r"].is_object() && !model::isAnimated(item["r"])) {
                     // Uses the size just edited. A 100 by 40 rectangle with radius 20 whose width
                     // is set to 30 gets a limit of 15, and its radius is lowered to 15.
                     double limit = std::min(size[0], size[1]) / 2;
                     // The radius is only ever lowered here; making the rectangle larger again
                     // does not bring the former radius back.
                     if (at("r") > limit) write("r", {limit});
                   }
                 } else if (f == "radius") {
                   std::vector<double> size = model::valueAtFrame(item["s"], frame);
                   // With 100 by 40 the limit is 20, so a request for 50 stores 20. A size without
                   // two components gives a limit of 0 and thus a radius of 0.
                   double limit = size.size() > 1 ? std::min(size[0], size[1]) / 2 : 0;
                   write("r", {std::clamp(v, 0.0, std::max(0.0, limit))});
                 } else if (f == "points") {
                   // Rounding comes before the clamp, so 7.5 is stored as 8 and 2.4 rounds to 2
                   // and is then raised to 3.
                   write("pt", {std::clamp(std::round(v), 3.0, 100.0)});
                 } else if (f == "outer") {
                   double outer = std::max(1.0, v);
                   write("or", {outer});
                 } else {
                   // Without an "ir" property there is nothing to write to, and the layer stays as
                   // it is.
                   if (!item["ir"].is_object()) return std::nullopt;
                   // The upper bound is the outer radius at this same frame: with an outer radius
                   // of 50, a request for 80 stores 50.
                   write("ir", {std::clamp(v, 0.0, at("or"))});
                 }
                 // An edit that ends in the same item, such as retyping the current value, yields
                 // no new layer.
                 if (item == items[gi]) return std::nullopt;
                 items = items.set(gi, item);
                 Value shapes = layer["shapes"];
                 // Rebuilds from the inside out: items into the first shape, that shape into the
                 // list, the list into the layer. Other shapes and fields are carried over.
                 return layer.set("shapes", shapes.set(0, shapes[0].set("it", items)));
               },
               options);
           return Outcome::ok(Value::object({{"ignored", !done}}));
         });

  action(r, "togglePropertyKey",
         "Adds or removes the key of one property of the primary layer (by its path) at the "
         "current frame.",
         field::object({{"path", field::string("Property path.", 256)}}), "{ enabled: boolean }",
         [](Instance& in, const Value& input) {
           const Value* primary = in.primaryLayer();
           // Unlike setShapeGeometry, this command refuses with a message when no layer is
           // selected.
           if (!primary) return refuse(in, "请先选择一个图层");
           if ((*primary)["locked"].as_bool(false))
             return Outcome::ok(Value::object({{"enabled", false}}));
           std::string path(input["path"].as_string());
           const Value* prop = model::propertyAt(*primary, path);
           // An unknown path and a property that cannot be edited get the same failure, which
           // points at the path input.
           if (!prop || !model::isEditableProperty(prop))
             return Outcome::fail(kInvalidInput, "No keyable property at \"" + path + "\".",
                                  "input.path");
           double frame = in.frame();
           // Read before the change, because it decides the direction: with a key at frame 12 and
           // the current frame at 12 the key is removed and the answer is false.
           bool had = keyedAt(prop, frame);
           in.changeLayer(*in.primary(), [&](const Value& layer) -> std::optional<Value> {
             // Looked up again because the callback must work on the layer it is given, not on the
             // pointer taken from the primary layer.
             const Value* p = model::propertyAt(layer, path);
             if (!p) return std::nullopt;
             return model::setPropertyAt(
                 layer, path,
                 had ? model::removeKeyframeAt(*p, frame) : model::addKeyframeAt(*p, frame));
           });
           return Outcome::ok(Value::object({{"enabled", !had}}));
         });
}

}  // namespace qm::core
