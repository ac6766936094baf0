/*
 * Resolves the keys that agents name by layer, track and frame into key references, and turns such
 * references back into JSON. A list is accepted as a whole or not at all: the first bad item ends
 * the check with an error and no references.
 */
#include "engine/agent/key_references.h"

#include <algorithm>

#include "engine/agent/kinds.h"
#include "engine/core/instance.h"
#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"
#include "engine/model/tracks.h"

namespace qm::agent {

const Value* timelineTrackKeys(const Value& layer, std::string_view track) {
  std::vector<model::Track> tracks = model::trackList(layer);
  // The path must be a listed timeline track; that it leads to a property on the layer is not
  // enough.
  bool listed = std::any_of(tracks.begin(), tracks.end(),
                            [&](const model::Track& t) { return t.key == track; });
  if (!listed) return nullptr;
  const Value* prop = model::propertyAt(layer, track);
  if (!prop || !model::isAnimated(*prop)) return nullptr;
  return &model::keysOf(*prop);
}

KeyRefCheck checkKeyReferences(const Instance& in, const Value& list, bool allowLocked) {
  KeyRefCheck out;
  for (const Value& item : list.items()) {
    LayerLookup l = lookupLayer(in, item["layerId"].as_number(), !allowLocked);
    if (l.error) return {{}, l.error};
    std::string track(item["track"].as_string());
    double time = item["frame"].as_number();
    // Times match exactly: an imported key at 12.5 is named 12.5, never 12 or 13.
    const Value* keys = timelineTrackKeys(*l.layer, track);
    bool found = keys && std::any_of(keys->items().begin(), keys->items().end(),
                                     [&](const Value& k) { return model::keyTime(k) == time; });
    if (!found)
      return {{},
              Error{"KEYFRAME_NOT_FOUND",
                    "Read get_layer_detail.timelineTracks and choose an existing keyframe.", ""}};
    // Duplicates are compared on layer, track and time together, so the same frame on two tracks
    // is fine.
    model::KeyRef ref{static_cast<model::LayerId>(item["layerId"].as_number()), track, time};
    if (std::find(out.refs.begin(), out.refs.end(), ref) != out.refs.end())
      return {{}, Error{core::kInvalidInput, "Provide each keyframe once.", ""}};
    out.refs.push_back(std::move(ref));
  }
  return out;
}

// Keeps the order of the references, and writes a null frame for one without a time.
Value keyReferencesJson(const std::vector<model::KeyRef>& refs) {
  json::ArrayBuilder b(refs.size());
  for (const model::KeyRef& r : refs)
    b.push(Value::object({{"layerId", static_cast<double>(r.layerId)},
                          {"track", r.prop},
                          {"frame", r.time ? Value(*r.time) : Value()}}));
  return b.build();
}

}  // namespace qm::agent
