// The property panel's masks of the primary layer: each mask's name, mode, invert,
// opacity and expansion (written at the current frame), removal, and whether its path
// is keyed at the current frame.
#include <cmath>

#include "engine/core/commands/define.h"
#include "engine/model/keyframes.h"
#include "engine/model/masks.h"
#include "engine/model/number_field.h"

namespace qm::core {

namespace {

// Shows a layer's masks at one frame and edits them one at a time by index. masksPanel supplies
// the fields of the masks along with the list of modes to choose from. setMaskField checks the
// layer, the index and the inputs before it enters changeLayer, where mode changes go to
// setMaskMode and the other fields are set on a copy of the mask. removeMask also looks after the
// mask index kept in the instance state, which may refer to the mask being removed.
Value number(double v) { return Value::object({{"value", v}, {"text", model::fieldText(v)}}); }

// The fallback covers both a property that is absent and one that yields no value at the frame.
// masksPanel passes 100 for opacity and 0 for expansion, so a mask without these fields shows as
// fully opaque and not expanded.
double at(const Value& prop, double frame, double fallback) {
  if (!prop.is_object()) return fallback;
  std::vector<double> v = model::valueAtFrame(prop, frame);
  return v.empty() ? fallback : v.front();
}

// A static property is never keyed. Otherwise one key must lie exactly on the frame, so a key at
// 24 does not count at 24.5.
bool keyedAt(const Value& prop, double frame) {
  if (!model::isAnimated(prop)) return false;
  for (const Value& k : model::keysOf(prop).items())
    if (model::keyTime(k) == frame) return true;
  return false;
}

}  // namespace

Value masksPanel(const Value& layer, double frame) {
  // A null result means that this kind of layer takes no masks. A layer that could have masks but
  // has none gets an object with an empty list instead.
  if (!model::layerKindAcceptsMasks(model::layerKind(layer))) return Value();
  json::ArrayBuilder out;
  const Value& masks = layer["masksProperties"];
  for (std::size_t i = 0; i < masks.size(); ++i) {
    const Value& m = masks[i];
    // The index is the position in "masksProperties" and is what both commands expect back. A mask
    // without a name shows an empty one, and one without a mode shows "a".
    out.push(Value::object({{"index", static_cast<double>(i)},
                            {"name", m["nm"].is_string() ? m["nm"] : Value("")},
                            {"mode", m["mode"].is_string() ? m["mode"] : Value("a")},
                            {"inverted", m["inv"].as_bool(false)},
                            {"opacity", number(at(m["o"], frame, 100))},
                            {"expansion", number(at(m["x"], frame, 0))},
                            {"pathAnimated", model::isAnimated(m["pt"])},
                            {"pathKeyed", keyedAt(m["pt"], frame)}}));
  }
  // The choices come from the same model that validates modes, and they are sent even when the
  // layer has no masks yet.
  json::ArrayBuilder modes;
  for (const model::MaskMode& mode : model::maskModes())
    modes.push(
        Value::object({{"mode", std::string(mode.mode)}, {"label", std::string(mode.label)}}));
  return Value::object({{"masks", out.build()}, {"modes", modes.build()}});
}

void registerPanelMaskCommands(CommandRegistry& r) {
  action(r, "setMaskField",
         "Edits one mask of the primary layer: its mode, invert flag, opacity (0..100) or "
         "expansion, at the current frame.",
         field::object(
             {{"index", field::integer("Mask index.", 0, 100000)},
              {"field",
               field::enumeration("The control.", {"mode", "inverted", "opacity", "expansion"})},
              {"mode", field::optional(field::string("Mask mode.", 1))},
              {"value", field::optional(field::number("Opacity or expansion.", -1e12, 1e12))}}),
         "{ ignored: boolean }", [](Instance& in, const Value& input) {
           const Value* primary = in.primaryLayer();
           Value ignored = Value::object({{"ignored", true}});
           if (!primary || (*primary)["locked"].as_bool(false)) return Outcome::ok(ignored);
           std::size_t index = static_cast<std::size_t>(input["index"].as_number());
           // The schema's upper bound is only a general one. An index past the real list, such as
           // 3 with three masks, is ignored instead of failing.
           if (index >= (*primary)["masksProperties"].size()) return Outcome::ok(ignored);
           std::string f(input["field"].as_string());
           // A mode must be given exactly when the field is "mode", so sending one with "opacity"
           // fails too. "inverted" needs no value because it flips the stored flag.
           if ((f == "mode") != input.contains("mode") ||
               ((f == "opacity" || f == "expansion") && !input.contains("value")))
             return Outcome::fail(kInvalidInput, "The field's value is missing.", "input");
           LayerId id = *in.primary();
           double frame = in.frame();
           CommitOptions options;
           // Layer, mask position and field are all part of the key, so edits of two masks or of
           // two fields do not share one.
           options.mergeKey = "mask:" + idString(id) + ":" + std::to_string(index) + ":" + f;
           bool done = in.changeLayer(
               id,
               [&](const Value& layer) -> std::optional<Value> {
                 if (f == "mode") {
                   std::string mode(input["mode"].as_string());
                   if (!model::isMaskMode(mode)) return std::nullopt;
                   // setMaskMode works on the whole layer and its result is returned directly, so
                   // the comparison of masks further down does not apply to modes.
                   return model::setMaskMode(layer, index, mode);
                 }
                 Value masks = layer["masksProperties"];
                 Value m = masks[index];
                 if (f == "inverted") {
                   // Flips the flag instead of setting a wanted state: sending the command twice
                   // brings the mask back to where it began. A missing flag counts as false and
                   // becomes true.
                   m = m.set("inv", !m["inv"].as_bool(false));
                 } else {
                   const char* key = f == "opacity" ? "o" : "x";
                   double v = input["value"].as_number();
                   // Only opacity has a range, so 130 is stored as 100. Expansion goes through as
                   // given and may be negative.
                   if (f == "opacity") v = std::clamp(v, 0.0, 100.0);
                   // A mask may lack the property. A static one holding the new value is then made
                   // first, so that setValueAtFrame has something to work on.
                   Value prop = m[key].is_object() ? m[key] : Value::object({{"a", 0}, {"k", v}});
                   m = m.set(key, model::setValueAtFrame(prop, frame, {v}));
                 }
                 // Setting a value the mask already has yields no new layer.
                 if (m == masks[index]) return std::nullopt;
                 return layer.set("masksProperties", masks.set(index, m));
               },
               options);
           return Outcome::ok(Value::object({{"ignored", !done}}));
         });

  action(r, "removeMask", "Removes one mask of the primary layer.",
         field::object({{"index", field::integer("Mask index.", 0, 100000)}}),
         "{ ignored: boolean }", [](Instance& in, const Value& input) {
           const Value* primary = in.primaryLayer();
           if (!primary || (*primary)["locked"].as_bool(false))
             return Outcome::ok(Value::object({{"ignored", true}}));
           std::size_t index = static_cast<std::size_t>(input["index"].as_number());
           bool done = in.changeLayer(
               *in.primary(), [&](const Value& layer) { return model::removeMask(layer, index); });
           // Clears the stored mask index only if the removal took place and the index pointed at
           // this mask. Left alone after removing mask 2, it would name whichever mask moved into
           // that position, or none.
           if (done && in.state.maskIndex && *in.state.maskIndex == static_cast<int>(index)) {
             in.state.maskIndex.reset();
             in.touch();
           }
           return Outcome::ok(Value::object({{"ignored", !done}}));
         });
}

}  // namespace qm::core
