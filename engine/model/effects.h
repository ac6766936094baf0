// The layer effects the editor creates and edits, and the operations on a
// layer's `ef` list. Other effect records are kept untouched.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/layers.h"

namespace qm::model {

struct EffectOption {
  std::string_view label;  // catalogue key
  double value;
};

struct EffectParameter {
  std::string_view name;        // the Lottie parameter name, written as is
  int type;                     // Lottie parameter type
  std::vector<double> initial;  // one number, or a colour
  // User-editable parameters have a key; the rest are written and left alone.
  std::string_view key;
  std::string_view label;  // catalogue key
  std::string_view unit;   // "%", "px", "deg" or empty
  std::optional<double> min, max;
  // Stored value = shown value x storedScale (percent opacities).
  double storedScale = 1;
  std::vector<EffectOption> options;
};

struct EffectDefinition {
  std::string_view kind;  // dropShadow, gaussianBlur, fill, tint
  int ty;
  std::string_view label;      // catalogue key
  std::string_view matchName;  // mn
  std::vector<EffectParameter> parameters;
};

const std::vector<EffectDefinition>& effectDefinitions();
const EffectDefinition* effectDefinitionByType(int ty);
const EffectDefinition* effectDefinitionByKind(std::string_view kind);

// Layer kinds that may carry effects: precomposition, solid, image, shape.
bool layerKindAcceptsEffects(int ty);

// The definition an effect record matches: its `ty`, at least as many
// parameters, and a value on every keyed parameter. nullptr for anything else.
const EffectDefinition* recognisedEffect(const Value& record);

struct LayerEffect {
  std::size_t index;  // position in `ef`
  const EffectDefinition* definition;
};
// The recognised effects of a layer, in list order.
std::vector<LayerEffect> listLayerEffects(const Value& layer);
// Display names of the effects that are not recognised: `nm`, else `ty`, else
// "Effect {0}" with the 1-based position.
std::vector<std::string> unrecognisedEffectNames(const Value& layer);
bool hasUnrecognisedEffects(const Value& layer);

// A new effect record of the kind with type `ty`, with its `ix` following `existing`.
std::optional<Value> makeEffectRecord(int ty, const Value& existing);
// The layer with the effect appended; none for an unknown kind or a layer kind
// without effects.
std::optional<Value> addLayerEffect(const Value& layer, int ty);
// The layer without the effect at the index; none unless it is recognised.
// Removing the last effect deletes `ef`.
std::optional<Value> removeLayerEffect(const Value& layer, std::size_t index);

// The shown value of a keyed parameter of the recognised effect at `index`
// (stored value / storedScale for numbers; colours as stored); none when the
// effect or key is unknown or the value is animated.
std::optional<std::vector<double>> effectParameterValue(const Value& layer, std::size_t index,
                                                        std::string_view key);
// The layer with a keyed parameter set from its shown value: clamped to the
// parameter's range, an option value checked against the options, and
// converted to the stored scale. None for an unknown effect, key or value.
std::optional<Value> setEffectParameter(const Value& layer, std::size_t index, std::string_view key,
                                        const std::vector<double>& shown);

// The names the agent tools use for the blur direction options.
std::optional<double> blurDirectionValue(std::string_view name);  // both, horizontal, vertical
std::string_view blurDirectionName(double value);

}  // namespace qm::model
