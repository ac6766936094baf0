// Timeline keys as agents name them: { layerId, track, frame } with the
// track's PropertyPath from get_layer_detail.timelineTracks and the key's
// exact time, checked against the current composition.
#pragma once

#include <optional>
#include <vector>

#include "engine/agent/tool.h"
#include "engine/model/keyframes_timeline.h"

namespace qm::agent {

struct KeyRefCheck {
  std::vector<model::KeyRef> refs;  // in input order
  std::optional<Error> error;
};

// Every reference must name a layer (unlocked unless `allowLocked`), one of
// its timeline tracks and a key at exactly that time; each key once.
KeyRefCheck checkKeyReferences(const Instance& in, const Value& list, bool allowLocked = false);

// [{layerId, track, frame}] of key references.
Value keyReferencesJson(const std::vector<model::KeyRef>& refs);

// The key objects of a layer's timeline track; null when the layer has no such
// track or it is not keyframed.
const Value* timelineTrackKeys(const Value& layer, std::string_view track);

}  // namespace qm::agent
