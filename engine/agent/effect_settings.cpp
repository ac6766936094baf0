/*
 * Applies a batch of named settings to one effect on a layer. The effect's definition ties each
 * setting name to a parameter position, and that position also addresses the stored property,
 * which is checked, converted from the agent's units and written at the frame. Settings are
 * handled in order, and each write replaces the caller's layer, so an error part-way leaves the
 * earlier settings in `layer`; only an empty result means that all were applied.
 */
#include "engine/agent/effect_settings.h"

#include <cmath>

#include "engine/model/colors.h"
#include "engine/model/effects.h"
#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"

namespace qm::agent {

namespace {

const model::EffectParameter* parameterOf(const model::EffectDefinition& d, std::string_view key,
                                          std::size_t& position) {
  // A parameter with an empty key cannot be addressed, not even by a setting whose name is empty.
  for (std::size_t i = 0; i < d.parameters.size(); ++i)
    if (!d.parameters[i].key.empty() && d.parameters[i].key == key) {
      position = i;
      return &d.parameters[i];
    }
  return nullptr;
}

// Scaled values are kept to nine decimals, so that 50 % of a 0-255 opacity
// is stored as 127.5 rather than the float product's 127.49999999999999.
double stored(double shown, double scale) {
  if (scale == 1) return shown;
  return std::round(shown * scale * 1e9) / 1e9;
}

}  // namespace

std::optional<Error> checkEffect(const Value& layer, double index) {
  // The comparison is made in double, so a fractional index such as 1.5 matches no effect instead
  // of being cut down to 1.
  for (const model::LayerEffect& e : model::listLayerEffects(layer))
    if (static_cast<double>(e.index) == index) return std::nullopt;
  return Error{"UNSUPPORTED_EFFECT",
               "Read get_layer_detail and choose an editable effectIndex on this layer.", ""};
}

std::optional<Error> writeEffectSettings(Value& layer, std::size_t index, const Value& settings,
                                         double frame, bool keyed) {
  const model::EffectDefinition* d = model::recognisedEffect(layer["ef"][index]);
  if (!d) return checkEffect(layer, static_cast<double>(index));
  for (const json::Member& setting : settings.members()) {
    std::string key(setting.name());
    std::size_t position = 0;
    const model::EffectParameter* p = parameterOf(*d, key, position);
    if (!p)
      return Error{core::kInvalidInput,
                   key + " is not a parameter of " + std::string(d->kind) + ".", ""};
    // The position in the definition doubles as the index in the effect's own list: parameter 2 of
    // effect 1 is ef[1].ef[2].v.
    Value::Path at{"ef", index, "ef", position, "v"};
    const Value* found = layer.get_in(at);
    Value prop = found ? *found : Value();
    bool option = !p->options.empty();
    if (!model::isAnimatableProperty(prop) || (option && model::isAnimated(prop)))
      return Error{"UNSUPPORTED_PROPERTY", key + " is not editable on this effect.", ""};
    if (model::isAnimated(prop) && !keyed)
      return Error{"FRAME_REQUIRED", key + " is animated. Supply an absolute frame.", ""};
    std::vector<double> value;
    if (p->type == 2) {
      // The alpha is not the agent's to set: the sampled one stays.
      auto colour =
          model::colorFromHex(setting.value.as_string(), model::valueAtFrame(prop, frame));
      if (!colour) return Error{core::kInvalidInput, key + " must be a #RRGGBB colour.", ""};
      value = *colour;
    } else if (option) {
      value = {*model::blurDirectionValue(setting.value.as_string())};
    } else {
      value = {stored(setting.value.as_number(), p->storedScale)};
    }
    // The key has to exist before the value is set, so that the value lands on a key at this
    // frame. Option parameters skip this step and stay static.
    if (keyed && !option) prop = model::addKeyframeAt(prop, frame);
    layer = layer.set_in(at, model::setValueAtFrame(prop, frame, value));
  }
  return std::nullopt;
}

}  // namespace qm::agent
