/*
 * Adds, removes and re-eases keyframes, reports their curves, and checks whether copied keys can
 * be pasted. Keys are found by exact time, not by index. The functions for adding, removing and
 * easing return a new layer or view and leave storing it to the caller, while the checks and
 * reports only read the current composition.
 */
#include "engine/agent/keyframe_edits.h"

#include <algorithm>

#include "engine/agent/key_references.h"
#include "engine/agent/keyframe_values.h"
#include "engine/agent/kinds.h"
#include "engine/core/actions/keyframes.h"
#include "engine/core/instance.h"
#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"

namespace qm::agent::keyedits {

namespace {

// The property's key list with `edit` applied to the key at exactly `time`.
template <typename Edit>
Value editKeyAt(const Value& keys, double time, Edit edit) {
  // Only the first key at that time is edited; if none matches, the list comes back unchanged.
  for (std::size_t k = 0; k < keys.size(); ++k)
    if (model::keyTime(keys[k]) == time) return keys.set(k, edit(keys[k]));
  return keys;
}

const Value* trackProperty(const Instance& in, const model::KeyRef& ref) {
  const Value* layer = in.findLayer(ref.layerId);
  return layer ? model::propertyAt(*layer, ref.prop) : nullptr;
}

}  // namespace

// Works in two passes: all values are written first, then the easings go onto the finished key
// list, which is put back once. The easing pass therefore finds the new keys in place, and keys
// without an easing keep what the first pass gave them.
Value addKeys(const Value& layer, const TransformProperty& property,
              const std::vector<NewKey>& keys) {
  Value out = layer;
  for (const NewKey& k : keys) out = keyvalues::writeKey(out, property, k.frame, k.value);
  const Value* prop = model::propertyAt(out, property.path);
  if (!prop || !model::isAnimated(*prop)) return out;
  Value list = (*prop)["k"];
  for (const NewKey& k : keys) {
    if (!k.easing) continue;
    list = editKeyAt(list, k.frame, [&](const Value& key) {
      return model::applyPresetToKey(key, model::keyDimensions(key), *k.easing);
    });
  }
  // If the list cannot be put back, the layer with the new keys but without the requested easings
  // is returned.
  return model::setPropertyAt(out, property.path, prop->set("k", list)).value_or(out);
}

// The times come back in the property's key order, not in the order of `frames`, and frames
// without a key are left out.
std::vector<double> keyTimesAmong(const Value& property, const std::vector<double>& frames) {
  std::vector<double> out;
  for (const Value& key : model::keysOf(property).items()) {
    double t = model::keyTime(key);
    if (std::find(frames.begin(), frames.end(), t) != frames.end()) out.push_back(t);
  }
  return out;
}

Value removeKeysAt(const Value& layer, const TransformProperty& property,
                   const std::vector<double>& times) {
  const Value* prop = model::propertyAt(layer, property.path);
  if (!prop) return layer;
  Value next = *prop;
  // Removing by time stays correct as the list shrinks, where stored indices would shift.
  for (double t : times) next = model::removeKeyframeAt(next, t);
  return model::setPropertyAt(layer, property.path, std::move(next)).value_or(layer);
}

// An easing curve shapes the stretch from a key to the next one, so the last key of a track has
// nothing to shape. With keys at 0, 12 and 24, a reference to 12 passes and one to 24 fails. The
// references must carry a time, and an empty list passes.
bool haveFollowingKeys(const Instance& in, const std::vector<model::KeyRef>& refs) {
  for (const model::KeyRef& ref : refs) {
    const Value* prop = trackProperty(in, ref);
    if (!prop) return false;
    bool later = false;
    for (const Value& key : model::keysOf(*prop).items())
      later = later || model::keyTime(key) > *ref.time;
    if (!later) return false;
  }
  return true;
}

// References are grouped by track, so a property is edited once with all its times. Explicit
// handles win over a preset, and `curve` must hold one of the two, because the preset is read
// without a check.
Value setCurves(const Instance& in, const Value& view, const std::vector<model::KeyRef>& refs,
                const Curve& curve) {
  return core::keyframes::editTracks(
      in, view, core::keyframes::byTrack(refs),
      [&](const Value& prop, const std::vector<double>& times) {
        Value keys = prop["k"];
        for (double t : times)
          keys = editKeyAt(keys, t, [&](const Value& key) {
            std::size_t n = model::keyDimensions(key);
            return curve.handles ? model::writeEasing(key, *curve.handles, n)
                                 : model::applyPresetToKey(key, n, *curve.preset);
          });
        return prop.set("k", model::normalizeKeyframes(keys));
      });
}

// Gives one record for each reference, in the same order. A key that is not found still gets a
// record, read from a null key, so the result lines up with `refs`.
Value curveRecords(const Instance& in, const std::vector<model::KeyRef>& refs) {
  json::ArrayBuilder b(refs.size());
  for (const model::KeyRef& ref : refs) {
    const Value* prop = trackProperty(in, ref);
    Value key;
    if (prop)
      for (const Value& k : model::keysOf(*prop).items())
        if (model::keyTime(k) == *ref.time) key = k;
    model::EasingCurve c = model::readEasing(key);
    b.push(Value::object(
        {{"layerId", static_cast<double>(ref.layerId)},
         {"track", ref.prop},
         {"frame", *ref.time},
         {"hold", model::isHoldKey(key)},
         {"handles", Value::object({{"x1", c.x1}, {"y1", c.y1}, {"x2", c.x2}, {"y2", c.y2}})}}));
  }
  return b.build();
}

// Works out where each copied key would land, without writing anything. Each entry needs an
// unlocked layer on which its track is still animated, and one entry that fails refuses the whole
// paste.
std::optional<Error> checkPaste(const Instance& in,
                                const std::vector<model::KeyClipboardEntry>& entries,
                                double frame) {
  if (auto e = checkFrame(in, frame)) return e;
  double ip = model::numberOr(in.view()["ip"], 0);
  // The last usable frame: with a start of 0 and a duration of 100 it is 99, and a missing end
  // point then defaults to 100.
  double last = ip + in.duration() - 1;
  double op = model::numberOr(in.view()["op"], last + 1);
  std::vector<model::KeyRef> landing;
  for (const model::KeyClipboardEntry& e : entries) {
    LayerLookup l = lookupLayer(in, static_cast<double>(e.layerId), true);
    if (l.error) return l.error;
    if (!timelineTrackKeys(*l.layer, e.prop))
      return Error{"TRACK_NOT_FOUND",
                   "One of the original animated tracks is unavailable. Read the layer detail and "
                   "copy the keys again.",
                   ""};
    double t = frame + e.offset;
    // Each key is tested, not just the starting frame: pasting at 90 puts a key with offset 12 at
    // 102, past a last frame of 99.
    if (t > last || t >= op)
      return Error{"INVALID_FRAME", "Choose an earlier frame so the entire copied range fits.", ""};
    model::KeyRef ref{e.layerId, e.prop, t};
    // Two entries for the same layer and track must not land on the same time, since one key would
    // then take the place of the other.
    if (std::find(landing.begin(), landing.end(), ref) != landing.end())
      return Error{"INVALID_FRAME", "The pasted frames overlap at this starting frame.", ""};
    landing.push_back(std::move(ref));
  }
  return std::nullopt;
}

}  // namespace qm::agent::keyedits
