// Keyframe evaluation and editing on Lottie properties ({a, k} objects).
//
// Document values are immutable: every editing operation returns the new
// property (or key list) and leaves its input as it was. When nothing changes
// the input itself is returned, so callers can test `identical()`.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/easing.h"
#include "engine/model/json_access.h"

namespace qm::model {

// True for { a: truthy, k: [ {…}, … ] }: the keys are objects.
bool isAnimated(const Value& property);
// The key objects of an animated property (an empty list otherwise).
const Value& keysOf(const Value& property);
double keyTime(const Value& key);
bool isHoldKey(const Value& key);

// The value at a frame as numbers: a static number gives one element, a
// missing property [0]. Spatial position keys follow their curve at constant
// speed.
std::vector<double> valueAtFrame(const Value& property, double frame);
// The same as a JSON list; a static list or a key's start value comes back as
// the stored list itself.
Value valueAtFrameJson(const Value& property, double frame);

// Eased progress of linear progress p in dimension `dim` of the segment
// that starts at `key`.
double easedProgress(double p, const Value& key, std::size_t dim);
// Eased progress of the segment key -> next at a frame; 0 at or before the
// key and for hold keys.
double keyProgress(const Value& key, const Value& next, double frame, std::size_t dim = 0);

// A key at the frame that leaves the motion as it was (the segment's easing
// is split around it).
Value addKeyframeAt(const Value& property, double frame);
Value setValueAtFrame(const Value& property, double frame, const std::vector<double>& value);
// Removes every key at the frame; removing the last key leaves the property
// static with that key's value.
Value removeKeyframeAt(const Value& property, double frame);
// Sorted by time, every key but the last ending where the next one starts,
// missing handles linear.
Value normalizeKeyframes(const Value& keys);
// The same on a property's key list (non-animated properties unchanged).
Value normalizePropertyKeys(const Value& property);

// Number of value dimensions of a key (at least 1).
std::size_t keyDimensions(const Value& key);

Value applyPresetToKey(const Value& key, std::size_t dimensions, EasingPreset preset);
// The timeline's preset command on the keys at the given frames of one
// property: the last key of the track accepts only `hold`.
Value applyPresetAtFrames(const Value& property, const std::vector<double>& frames,
                          EasingPreset preset);

enum class KeySide { In, Out, Both };
std::optional<KeySide> keySideFromName(std::string_view name);
struct EaseSideResult {
  Value keys;
  bool changed = false;
};
EaseSideResult easeKeySide(const Value& keys, std::size_t index, KeySide side = KeySide::Both);

// The segment curve from the first handle entries (defaults 0, 0, 1, 1).
EasingCurve readEasing(const Value& key);
Value writeEasing(const Value& key, const EasingCurve& curve, std::size_t dimensions);
EasingClass classifyEasing(const Value& key);

// Handles of the given shape: { x: [x] * n, y: [y] * n }.
Value easingHandle(double x, double y, std::size_t n);

}  // namespace qm::model
