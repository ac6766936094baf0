// The document work of the keyframe tools that the store's key actions do not
// cover: a batch of property keys with their easing, removing property keys
// at frames, curve edits of timeline keys, and the checks a key paste must
// pass before anything lands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/agent/properties.h"
#include "engine/agent/tool.h"
#include "engine/model/easing.h"
#include "engine/model/keyframes_timeline.h"

namespace qm::agent::keyedits {

// One key of add_keyframes, its value already checked and completed.
struct NewKey {
  double frame = 0;
  std::vector<double> value;
  std::optional<model::EasingPreset> easing;
};
// The layer with every key written in time order, then each easing applied to
// the key at exactly its frame (a hold is taken even by a last key).
Value addKeys(const Value& layer, const TransformProperty& property,
              const std::vector<NewKey>& keys);

// The times of the property's keys that are among `frames`, in key order.
std::vector<double> keyTimesAmong(const Value& property, const std::vector<double>& frames);
// The layer without the property's keys at those times.
Value removeKeysAt(const Value& layer, const TransformProperty& property,
                   const std::vector<double>& times);

// The outgoing segment of a timeline key: a curve from handles, or a preset.
struct Curve {
  std::optional<model::EasingCurve> handles;
  std::optional<model::EasingPreset> preset;
};
// Whether every key has a following key on its track.
bool haveFollowingKeys(const Instance& in, const std::vector<model::KeyRef>& refs);
// The view with each key's segment set and the touched tracks normalized.
Value setCurves(const Instance& in, const Value& view, const std::vector<model::KeyRef>& refs,
                const Curve& curve);
// {layerId, track, frame, hold, handles} of each key as the view holds it.
Value curveRecords(const Instance& in, const std::vector<model::KeyRef>& refs);

// Why the key clipboard cannot land at the frame (the layers, their tracks and
// the composition's frame range), or nothing when it can.
std::optional<Error> checkPaste(const Instance& in,
                                const std::vector<model::KeyClipboardEntry>& entries, double frame);

}  // namespace qm::agent::keyedits
