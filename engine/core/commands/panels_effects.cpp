// The property panel's layer effects: the kinds that can be added, each recognised
// effect's keyed parameters as shown (stored value / scale, clamped to the range on
// writing), colours and option lists; adding and removing effects. Removing one also
// drops the selected timeline keys of that layer's effect tracks.
#include <cmath>

#include "engine/core/commands/define.h"
#include "engine/model/colors.h"
#include "engine/model/effects.h"
#include "engine/model/number_field.h"

namespace qm::core {

namespace {

// The parameter type that is shown and edited as a colour instead of a number.
constexpr int kColorParameter = 2;

// The gate of the three effect commands: besides an unlocked primary layer it requires a kind that
// accepts effects, the same test effectsPanel uses to decide whether to show anything.
std::optional<LayerId> editablePrimary(const Instance& in) {
  const Value* layer = in.primaryLayer();
  if (!layer || (*layer)["locked"].as_bool(false)) return std::nullopt;
  if (!model::layerKindAcceptsEffects(model::layerKind(*layer))) return std::nullopt;
  return in.primary();
}

// Describes one parameter for the panel. `index` is the effect's index in the layer, and together
// with the parameter's key it is what setEffectParameter needs to find it again.
Value parameterJson(const Value& layer, std::size_t index, const model::EffectParameter& p) {
  auto shown = model::effectParameterValue(layer, index, p.key);
  bool color = p.type == kColorParameter;
  json::ArrayBuilder options;
  for (const model::EffectOption& o : p.options)
    options.push(Value::object({{"label", std::string(o.label)}, {"value", o.value}}));
  // Falls back to 0 when no value can be read; `editable` is then false, which tells that apart
  // from a real 0. For a colour this is only the first component, and the whole colour is in
  // `color`.
  double v = shown && !shown->empty() ? shown->front() : 0;
  return Value::object({{"key", std::string(p.key)},
                        {"label", std::string(p.label)},
                        {"unit", std::string(p.unit)},
                        {"kind", color               ? "color"
                                 : p.options.empty() ? "number"
                                                     : "options"},
                        {"editable", shown.has_value()},
                        {"value", v},
                        {"text", model::fieldText(v)},
                        {"color", color && shown ? Value(model::colorToHex(*shown)) : Value()},
                        {"step", p.unit == "%" ? 1.0 : 0.5},
                        {"options", options.build()}});
}

}  // namespace

// Null for a layer kind that takes no effects. A kind that takes them but has none yet gives an
// empty `effects` list, with `kinds` still offering what can be added.
Value effectsPanel(const Value& layer) {
  if (!model::layerKindAcceptsEffects(model::layerKind(layer))) return Value();
  json::ArrayBuilder kinds;
  for (const model::EffectDefinition& d : model::effectDefinitions())
    kinds.push(Value::object({{"kind", std::string(d.kind)}, {"label", std::string(d.label)}}));
  json::ArrayBuilder list;
  // Only recognised effects are listed. Each entry carries `e.index` and not its place in this
  // output, since removeEffect and setEffectParameter take that index.
  for (const model::LayerEffect& e : model::listLayerEffects(layer)) {
    json::ArrayBuilder params;
    for (const model::EffectParameter& p : e.definition->parameters)
      if (!p.key.empty()) params.push(parameterJson(layer, e.index, p));
    list.push(Value::object({{"index", static_cast<double>(e.index)},
                             {"kind", std::string(e.definition->kind)},
                             {"label", std::string(e.definition->label)},
                             {"parameters", params.build()}}));
  }
  return Value::object({{"kinds", kinds.build()}, {"effects", list.build()}});
}

void registerPanelEffectCommands(CommandRegistry& r) {
  action(
      r, "addEffect", "Adds a layer effect of a kind to the primary layer.",
      field::object({{"kind", field::enumeration("The effect.",
                                                 {"dropShadow", "gaussianBlur", "fill", "tint"})}}),
      "{ ignored: boolean }", [](Instance& in, const Value& input) {
        auto id = editablePrimary(in);
        const model::EffectDefinition* d = model::effectDefinitionByKind(input["kind"].as_string());
        // The kinds are named both in the input's enumeration and in the effect definitions; one
        // that is only in the enumeration is ignored here.
        if (!id || !d) return Outcome::ok(Value::object({{"ignored", true}}));
        bool done = in.changeLayer(
            *id, [&](const Value& layer) { return model::addLayerEffect(layer, d->ty); });
        return Outcome::ok(Value::object({{"ignored", !done}}));
      });

  action(r, "removeEffect",
         "Removes a recognised layer effect of the primary layer; selected keys of the layer's "
         "effect tracks are dropped.",
         field::object({{"index", field::integer("Position in the effect list.", 0, 100000)}}),
         "{ ignored: boolean }", [](Instance& in, const Value& input) {
           auto id = editablePrimary(in);
           if (!id) return Outcome::ok(Value::object({{"ignored", true}}));
           // The field's range of 0 to 100000 keeps a negative number from reaching this unsigned
           // conversion.
           std::size_t index = static_cast<std::size_t>(input["index"].as_number());
           bool done = in.changeLayer(
               *id, [&](const Value& layer) { return model::removeLayerEffect(layer, index); });
           // The selection is changed only after a successful removal, so an index that matches
           // nothing leaves it as it was.
           if (done) {
             // Effect tracks are renumbered by the removal: their selected keys go.
             std::erase_if(in.state.selectedKeys, [&](const KeyRef& k) {
               // `rfind` with position 0 is a prefix test. The selected keys of the layer's other
               // effects go as well, because a kept key could point at a different effect after
               // the renumbering. Keys of other layers and properties stay.
               return k.layerId == *id && k.prop.rfind("ef.", 0) == 0;
             });
             // The selection is in the instance's state and was edited directly, outside
             // changeLayer, so the instance is told separately.
             in.touch();
           }
           return Outcome::ok(Value::object({{"ignored", !done}}));
         });

  action(
      r, "setEffectParameter",
      "Sets a keyed parameter of a layer effect of the primary layer from its shown value "
      "(clamped to its range, scaled to how it is stored) or, for a colour, from #rrggbb.",
      field::object({{"index", field::integer("Position in the effect list.", 0, 100000)},
                     {"key", field::string("Parameter key.", 64)},
                     {"value", field::optional(field::number("Shown value.", -1e12, 1e12))},
                     {"color", field::optional(field::string("#rrggbb.", 7))}}),
      "{ ignored: boolean }", [](Instance& in, const Value& input) {
        auto id = editablePrimary(in);
        if (!id) return Outcome::ok(Value::object({{"ignored", true}}));
        std::size_t index = static_cast<std::size_t>(input["index"].as_number());
        std::string key(input["key"].as_string());
        std::vector<double> shown;
        // The input decides the route, not the parameter's type, and a colour wins when both are
        // given.
        if (input.contains("color")) {
          // The primary layer can be dereferenced because editablePrimary has already found one. A
          // parameter that cannot be read gives an empty old colour here.
          auto old = model::effectParameterValue(*in.primaryLayer(), index, key);
          auto c =
              model::colorFromHex(input["color"].as_string(), old.value_or(std::vector<double>{}));
          // An unreadable colour fails the command, where setAssetPaint and setTextField answer
          // ignored.
          if (!c)
            return Outcome::fail(kInvalidInput, "input.color must be #rrggbb.", "input.color");
          shown = *c;
        } else if (input.contains("value")) {
          // Passed on as shown, in a vector of one; the range and the storage scale are applied by
          // model::setEffectParameter.
          shown = {input["value"].as_number()};
        } else {
          return Outcome::fail(kInvalidInput, "input.value or input.color is required.", "input");
        }
        CommitOptions options;
        // Index and key are both included, so edits of two parameters, or of the same parameter in
        // two effects, have different merge keys.
        options.mergeKey =
            "layer-effect:" + idString(*id) + ":" + std::to_string(index) + "." + key;
        bool done = in.changeLayer(
            *id,
            [&](const Value& layer) { return model::setEffectParameter(layer, index, key, shown); },
            options);
        return Outcome::ok(Value::object({{"ignored", !done}}));
      });
}

}  // namespace qm::core
