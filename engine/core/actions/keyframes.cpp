// Timeline keys: moving one key or blocks of keys, removing and easing them,
// and copying and pasting them within a composition.
#include "engine/core/actions/keyframes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "engine/core/commands/define.h"
#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"

namespace qm::core::keyframes {

namespace {

// Reads a missing `locked` field as false, and passes over a reference whose layer is not found,
// so only a layer that exists can stop the caller.
bool anyLocked(const Instance& in, const std::vector<KeyRef>& refs) {
  for (const KeyRef& r : refs) {
    const Value* layer = in.findLayer(r.layerId);
    if (layer && (*layer)["locked"].as_bool(false)) return true;
  }
  return false;
}

// The order of the references counts: the same keys listed in another order give a different
// string, and so a different merge key in moveSelectedKeys.
std::string joinedIds(const std::vector<KeyRef>& refs) {
  std::string out;
  for (const KeyRef& r : refs) out += (out.empty() ? "" : ",") + r.id();
  return out;
}

// `refs` holds the new times when `committed` is true, and otherwise the references exactly as
// they were given.
struct Moved {
  std::vector<KeyRef> refs;
  bool committed = false;
};

// Works out the moved view first and commits it second. The commit callback ignores the view it is
// handed and returns the one already computed, so nothing may change the document between the two
// steps. `refs` must not be the selection vector itself, because the loop below rewrites that
// vector while comparing against `refs`.
Moved moveRefs(Instance& in, const std::vector<KeyRef>& refs, double delta,
               const std::optional<std::string>& mergeKey) {
  model::KeyMove m = model::moveKeys(in.view(), refs, delta, in.duration());
  if (!m.moved) return {refs, false};
  CommitOptions options;
  options.mergeKey = mergeKey;
  if (!in.changeKeyLayers(
          refs, [&](const Value&) { return m.view; }, options))
    return {refs, false};
  // Selected keys among the moved ones stay selected at their new times.
  for (KeyRef& selected : in.state.selectedKeys)
    for (std::size_t i = 0; i < refs.size(); ++i)
      if (selected == refs[i]) {
        selected = m.refs[i];
        // Stops a key from being moved twice. With keys at 10 and 20 moved by 10, the selected key
        // at 10 becomes 20, which would then match the second reference and become 30.
        break;
      }
  in.touch();
  return {m.refs, true};
}

// Points into the instance's own clipboard, so a later copy changes what the caller sees. A
// mismatch leaves the clipboard filled, and its keys can be pasted again once the user is back in
// the composition they came from.
const KeyClipboard* clipboardHere(const Instance& in) {
  const KeyClipboard& clip = in.keyClipboard;
  if (clip.empty() || clip.documentId != in.activeProjectId || clip.compPath != in.state.compPath)
    return nullptr;
  return &clip;
}

// The refusal still carries an empty `keys` array, so a caller can read `keys` whether or not the
// paste worked.
Outcome nothingPasted(Instance& in) {
  Outcome out = refuse(in, "没有可粘贴的关键帧");
  out.value = out.value.set("keys", Value::array());
  return out;
}

}  // namespace

// Times keep the order of the references and duplicates are kept. Keys at 30 and 10 on one track
// give {30, 10}, so an `edit` passed to editTracks cannot count on sorted times.
TrackTimes byTrack(const std::vector<KeyRef>& refs) {
  TrackTimes out;
  for (const KeyRef& r : refs)
    if (r.time && std::isfinite(*r.time)) out[{r.layerId, r.prop}].push_back(*r.time);
  return out;
}

Value editTracks(const Instance& in, const Value& view, const TrackTimes& tracks,
                 const std::function<Value(const Value& prop, const std::vector<double>&)>& edit) {
  Value layers = view["layers"];
  for (const auto& [track, times] : tracks) {
    // The index comes from the instance but is used on `view`, so both must list their layers in
    // the same order.
    auto index = in.layerIndex(track.first);
    if (!index) continue;
    // Read from the running `layers`, not from `view`, so that a second track on the same layer
    // builds on the first track's edit instead of overwriting it.
    const Value& layer = layers[*index];
    const Value* prop = model::propertyAt(layer, track.second);
    if (!prop || !model::isAnimated(*prop)) continue;
    Value next = edit(*prop, times);
    if (next.identical(*prop)) continue;
    if (auto updated = model::setPropertyAt(layer, track.second, std::move(next)))
      layers = layers.set(*index, *updated);
  }
  return layers.identical(view["layers"]) ? view : view.set("layers", layers);
}

// Gives nullopt when all is well, and otherwise reports the first bad reference: the third one
// under "input.keys" is named "input.keys[2].layerId". Property and time are not checked, and an
// empty list passes while a document is open.
std::optional<Outcome> checkKeyRefs(const Instance& in, const std::vector<KeyRef>& refs,
                                    const std::string& field) {
  if (!in.activeDocument()) return noDocument();
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (in.findLayer(refs[i].layerId)) continue;
    Outcome fail = layerNotFound(refs[i].layerId);
    fail.error->field = field + "[" + std::to_string(i) + "].layerId";
    return fail;
  }
  return std::nullopt;
}

Outcome moveKey(Instance& in, LayerId id, const std::string& prop, double from, double to) {
  if (!in.activeDocument()) return noDocument();
  const Value* layer = in.findLayer(id);
  if (!layer) return layerNotFound(id);
  const Value* property = model::propertyAt(*layer, prop);
  bool found = false;
  // Times are compared exactly, so `from` has to be the key's stored time and not a rounded one.
  if (property)
    for (const Value& key : model::keysOf(*property).items())
      found = found || model::keyTime(key) == from;
  if (!found)
    return Outcome::fail(kNotFound,
                         "Layer " + idString(id) + " has no key at frame " +
                             model::numberText(from) + " on \"" + prop + "\".",
                         "input.from");
  model::SingleKeyMove m = model::moveKey(in.view(), id, prop, from, to, in.duration());
  // The answer when the key stays put, whether the model did not move it or the change was not
  // made.
  Value unmoved = Value::object({{"time", from}});
  if (!m.moved) return Outcome::ok(unmoved);
  KeyRef ref{id, prop, from};
  if (!in.changeKeyLayers({ref}, [&](const Value&) { return m.view; })) return Outcome::ok(unmoved);
  for (KeyRef& selected : in.state.selectedKeys)
    if (selected == ref) selected.time = m.time;
  // Key times count from the composition's `ip`, the playhead from 0. With `ip` 10 and a duration
  // of 100, a key landing at 24.6 puts the playhead at 15, within 0 to 99. The inner max keeps the
  // upper bound from falling below 0, which std::clamp does not allow.
  double ip = model::numberOr(in.view()["ip"], 0);
  in.state.playheadFrame =
      std::clamp(static_cast<int>(std::lround(m.time - ip)), 0, std::max(0, in.duration() - 1));
  in.touch();
  return Outcome::ok(Value::object({{"time", m.time}}));
}

// Passes the caller's merge key on as it is, with no re-keying afterwards, unlike
// moveSelectedKeys.
Outcome moveTimelineKeys(Instance& in, const std::vector<KeyRef>& refs, double delta,
                         const std::optional<std::string>& mergeKey) {
  if (auto bad = checkKeyRefs(in, refs, "input.keys")) return *bad;
  Moved moved = moveRefs(in, refs, delta, mergeKey);
  return Outcome::ok(Value::object({{"keys", keyRefsJson(moved.refs)}}));
}

Outcome moveSelectedKeys(Instance& in, double delta) {
  if (!in.activeDocument()) return noDocument();
  // A copy is needed because moveRefs rewrites the selection while it still compares against the
  // old times.
  std::vector<KeyRef> refs = in.state.selectedKeys;
  if (refs.empty()) return Outcome::ok(Value::object({{"keys", Value::array()}}));
  // The step is keyed by the keys it moves. A nudge changes their times and so
  // their ids: the step is re-keyed by the new ids, so that the next nudge of
  // the same keys within the merge window continues it.
  Moved moved = moveRefs(in, refs, delta, "keymove:" + joinedIds(refs));
  // Without a commit, the merge entry in the history belongs to an earlier step and must keep its
  // key.
  if (moved.committed) {
    History& h = in.history();
    if (h.merge) h.merge->key = "keymove:" + joinedIds(moved.refs);
  }
  return Outcome::ok(Value::object({{"keys", keyRefsJson(moved.refs)}}));
}

Outcome removeTimelineKeys(Instance& in, const std::vector<KeyRef>& refs) {
  if (auto bad = checkKeyRefs(in, refs, "input.keys")) return *bad;
  if (refs.empty()) return Outcome::ok();
  Value next = model::removeKeys(in.view(), refs);
  if (!in.changeKeyLayers(refs, [&](const Value&) { return next; })) return Outcome::ok();
  // Runs only after the change went through, so keys that were not removed stay selected. `refs`
  // must not be the selection vector itself, since erasing shifts its elements while they are
  // being searched.
  std::erase_if(in.state.selectedKeys, [&](const KeyRef& k) {
    return std::find(refs.begin(), refs.end(), k) != refs.end();
  });
  in.touch();
  return Outcome::ok();
}

Outcome applyEasingPreset(Instance& in, const std::string& presetId) {
  if (!in.activeDocument()) return noDocument();
  auto preset = model::easingPresetFromId(presetId);
  if (!preset)
    return Outcome::fail(kInvalidInput, "Unknown easing preset \"" + presetId + "\".",
                         "input.preset");
  const std::vector<KeyRef> refs = in.state.selectedKeys;
  TrackTimes tracks = byTrack(refs);
  // Edits the view handed to the callback, where the move and remove actions return one prepared
  // beforehand. The result is ignored: an empty selection or an unchanged curve also answers ok.
  in.changeKeyLayers(refs, [&](const Value& view) -> std::optional<Value> {
    return editTracks(in, view, tracks, [&](const Value& prop, const std::vector<double>& times) {
      return model::applyPresetAtFrames(prop, times, *preset);
    });
  });
  return Outcome::ok();
}

Outcome easeTimelineKeys(Instance& in, const std::string& sideName,
                         const std::vector<KeyRef>& refs) {
  if (auto bad = checkKeyRefs(in, refs, "input.keys")) return *bad;
  auto side = model::keySideFromName(sideName);
  if (!side)
    return Outcome::fail(kInvalidInput, "side must be \"in\", \"out\" or \"both\".", "input.side");
  TrackTimes tracks = byTrack(refs);
  in.changeKeyLayers(refs, [&](const Value& view) -> std::optional<Value> {
    return editTracks(in, view, tracks, [&](const Value& prop, const std::vector<double>& times) {
      Value keys = prop["k"];
      bool changed = false;
      // Each time is looked up afresh in `keys`, which already holds the easing of the earlier
      // times, so neighbouring keys eased in one call build on each other.
      for (double t : times) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
          if (model::keyTime(keys[k]) != t) continue;
          model::EaseSideResult r = model::easeKeySide(keys, k, *side);
          changed = changed || r.changed;
          keys = r.keys;
          break;
        }
      }
      // Normalizes once, after the last key is eased. Returning `prop` itself when nothing changed
      // lets editTracks skip the track.
      return changed ? prop.set("k", model::normalizeKeyframes(keys)) : prop;
    });
  });
  return Outcome::ok();
}

Outcome copyKeys(Instance& in, const std::vector<KeyRef>& refs) {
  if (auto bad = checkKeyRefs(in, refs, "input.keys")) return *bad;
  std::vector<model::KeyClipboardEntry> entries = model::copyKeyEntries(in.view(), refs);
  if (entries.empty()) return Outcome::ok(Value::object({{"count", 0}, {"firstFrame", Value()}}));
  // The entry with offset 0 is the earliest copied key.
  double first = 0;
  for (const auto& e : entries)
    if (e.offset == 0) first = model::keyTime(e.key);
  // Stores the document id and composition path that clipboardHere later compares.
  in.keyClipboard = KeyClipboard{in.activeProjectId, in.state.compPath, std::move(entries)};
  // Counted from the clipboard because `entries` has just been moved from.
  std::size_t count = in.keyClipboard.entries.size();
  in.setNotice("已复制 {0} 个关键帧，⌘V 粘贴到当前帧", {std::to_string(count)});
  return Outcome::ok(Value::object({{"count", static_cast<double>(count)}, {"firstFrame", first}}));
}

Outcome pasteKeys(Instance& in, double frame) {
  if (!in.activeDocument()) return noDocument();
  const KeyClipboard* clip = clipboardHere(in);
  if (!clip) return nothingPasted(in);
  std::vector<KeyRef> targets;
  // Offsets are relative to the earliest copied key: keys copied at 10 and 25 and pasted at frame
  // 40 aim for 40 and 55.
  for (const auto& e : clip->entries) targets.push_back({e.layerId, e.prop, frame + e.offset});
  // One locked target layer stops the whole paste, and the answer is an empty list rather than a
  // refusal.
  if (anyLocked(in, targets)) return Outcome::ok(Value::object({{"keys", Value::array()}}));
  model::KeyPaste p = model::pasteKeyEntries(in.view(), clip->entries, frame, in.duration());
  if (p.refs.empty()) return nothingPasted(in);
  // Pasting keys onto identical ones changes nothing and records nothing, but
  // the keys are still the ones the user pasted.
  in.changeKeyLayers(targets, [&](const Value&) { return p.view; });
  in.state.selectedKeys = p.refs;
  in.setNotice("已粘贴 {0} 个关键帧", {std::to_string(p.refs.size())});
  return Outcome::ok(Value::object({{"keys", keyRefsJson(p.refs)}}));
}

// Entries carry offsets, not absolute frames, so a reader adds the frame it wants to paste at.
Value keyClipboardJson(const Instance& in) {
  const KeyClipboard* clip = clipboardHere(in);
  if (!clip) return Value();
  json::ArrayBuilder entries(clip->entries.size());
  for (const auto& e : clip->entries)
    entries.push(Value::object({{"layerId", static_cast<double>(e.layerId)},
                                {"prop", e.prop},
                                {"offset", e.offset},
                                {"key", e.key}}));
  json::ArrayBuilder path(clip->compPath.size());
  for (const std::string& id : clip->compPath) path.push(Value(id));
  return Value::object({{"compPath", path.build()}, {"entries", entries.build()}});
}

const KeyClipboard* keyClipboardHere(const Instance& in) { return clipboardHere(in); }

}  // namespace qm::core::keyframes
