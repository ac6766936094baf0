// The keyframe actions of the editor store: key toggles, moving, removing and
// easing timeline keys, and the key clipboard. Each edit is one commit through
// Instance::changeKeyLayers, so a key on a locked layer is never touched.
//
// Handlers answer what the page and the agent tools test: the keys an action
// produced, or `changed` false (and no undo step) when nothing moved.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance.h"

namespace qm::core::keyframes {

// A layer or track that exists but cannot take the key asked for.
inline constexpr const char* kUnsupportedProperty = "UNSUPPORTED_PROPERTY";

// The TypeScript of one key reference, as results carry them.
inline constexpr const char* kKeyRefTs = "{ layerId: number; prop: string; time: number | null }";

// ---- toggles (key_toggles.cpp)

// The transform key (`p`, `a`, `s`, `r`, `o`) of the primary layer at the
// current frame: added (and selected) or removed. `{ enabled }`.
Outcome toggleKey(Instance& in, const std::string& key);
// Makes each listed unlocked layer have (enabled) or not have a transform key
// at the absolute frame, in one commit; the added keys become the key
// selection. `{ added, removed }`.
Outcome setTimelineTransformKeys(Instance& in, const std::string& key,
                                 const std::vector<LayerId>& ids, double frame, bool enabled);
// The same on the selected layers at the current frame: keys are added where
// missing unless every selected layer already has one, in which case they go.
Outcome toggleTimelineTransformKeys(Instance& in, const std::string& key);
// The path being node-edited (a selected path item, a mask in mask editing, or
// the primary single-path layer), one mask's path, and the text document of
// the primary layer: keyed or unkeyed at the current frame. `{ enabled }`.
Outcome togglePathKey(Instance& in);
Outcome toggleMaskPathKey(Instance& in, std::size_t maskIndex);
Outcome toggleTextKey(Instance& in);

// ---- timeline keys (keyframes.cpp)

// Key times grouped by layer and track (references without a finite time left out).
using TrackTimes = std::map<std::pair<LayerId, std::string>, std::vector<double>>;
TrackTimes byTrack(const std::vector<KeyRef>& refs);
// The view with each track's animated property passed through `edit` (which
// returns the property itself when it leaves it alone); the view itself when
// nothing changed.
Value editTracks(const Instance& in, const Value& view, const TrackTimes& tracks,
                 const std::function<Value(const Value& prop, const std::vector<double>&)>& edit);

// Checks that every reference names a layer of the current composition.
std::optional<Outcome> checkKeyRefs(const Instance& in, const std::vector<KeyRef>& refs,
                                    const std::string& field);

// One key between its neighbours; the playhead follows it. `{ time }`.
Outcome moveKey(Instance& in, LayerId id, const std::string& prop, double from, double to);
// Keys moved together as blocks; the selected ones among them stay selected
// at their new times. `{ keys }` with the new times.
Outcome moveTimelineKeys(Instance& in, const std::vector<KeyRef>& refs, double delta,
                         const std::optional<std::string>& mergeKey);
// The selected keys, nudged: consecutive nudges of the same keys are one step.
Outcome moveSelectedKeys(Instance& in, double delta);
Outcome removeTimelineKeys(Instance& in, const std::vector<KeyRef>& refs);
Outcome applyEasingPreset(Instance& in, const std::string& preset);
Outcome easeTimelineKeys(Instance& in, const std::string& side, const std::vector<KeyRef>& refs);

// ---- the key clipboard (keyframes.cpp)

// `{ count, firstFrame }`; the clipboard is left as it was when nothing is copied.
Outcome copyKeys(Instance& in, const std::vector<KeyRef>& refs);
// The clipboard's keys at the absolute frame; they become the key selection. `{ keys }`.
Outcome pasteKeys(Instance& in, double frame);
// The entries when they were copied in the composition being edited, else null.
Value keyClipboardJson(const Instance& in);
// The clipboard when its keys were copied in this document and composition, else null.
const KeyClipboard* keyClipboardHere(const Instance& in);

}  // namespace qm::core::keyframes
