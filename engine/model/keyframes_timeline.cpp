/*
 * Edits keyframes picked on a timeline: works out how far a selection may slide, moves, copies,
 * pastes and removes keys, and finds the next key to jump to. A selection is a list of refs naming
 * layer, property path and time, and a ref finds its key by exact equality of times. The editing
 * functions leave the view they are given untouched and return a changed one, falling back to the
 * input when nothing applies. Moves and pastes pass the edited key list through normalizeKeyframes
 * before storing it.
 */
#include "engine/model/keyframes_timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"
#include "engine/model/text_keys.h"
#include "engine/model/tracks.h"

namespace qm::model {

std::string KeyRef::id() const {
  // A ref without a time still gets a printable id, ending in "NaN".
  return std::to_string(layerId) + ":" + prop + ":" +
         (time ? numberText(*time) : std::string("NaN"));
}

namespace {

using TrackKey = std::pair<LayerId, std::string>;

// Gathers the selected times per layer and property, so that each track is rewritten once however
// many of its keys are selected. Refs with a missing or non-finite time are dropped.
std::map<TrackKey, std::vector<double>> groupRefs(const std::vector<KeyRef>& refs) {
  std::map<TrackKey, std::vector<double>> out;
  for (const KeyRef& r : refs) {
    if (!r.time || !std::isfinite(*r.time)) continue;
    out[{r.layerId, r.prop}].push_back(*r.time);
  }
  return out;
}

// Null means the layer or property is missing or the property isn't animated; callers then skip
// the track.
const Value* trackProperty(const Value& view, LayerId id, const std::string& prop) {
  const Value* layer = findLayer(layersOf(view), id);
  if (!layer) return nullptr;
  const Value* p = propertyAt(*layer, prop);
  if (!p || !isAnimated(*p)) return nullptr;
  return p;
}

double compIp(const Value& view) { return numberOr(view["ip"], 0); }

// Applies fn to the property of a track and writes the layer back.
Value updateTrack(const Value& view, LayerId id, const std::string& prop,
                  const std::function<Value(const Value&)>& fn) {
  const Value& layers = layersOf(view);
  const Value* layer = findLayer(layers, id);
  if (!layer) return view;
  const Value* p = propertyAt(*layer, prop);
  if (!p) return view;
  Value next = fn(*p);
  // An edit that changes nothing hands back the same view instead of rebuilding the layer list.
  if (next.identical(*p)) return view;
  auto updated = setPropertyAt(*layer, prop, std::move(next));
  if (!updated) return view;
  return view.set("layers", replaceLayer(layers, id, *updated));
}

bool contains(const std::vector<double>& times, double t) {
  return std::find(times.begin(), times.end(), t) != times.end();
}

}  // namespace

// Intersects the limits of every run of adjacent selected keys, so one delta suits them all. With
// keys at 0, 10, 20 and 30, the middle two selected, ip 0 and duration 100, the composition allows
// -10 to 79, and the unselected neighbours narrow that to -9 to 9.
std::optional<DeltaRange> keyMoveRange(const Value& view, const std::vector<KeyRef>& refs,
                                       int duration) {
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  double ip = compIp(view);
  bool anyBlock = false;
  for (const auto& [track, times] : groupRefs(refs)) {
    const Value* prop = trackProperty(view, track.first, track.second);
    if (!prop) continue;
    std::vector<double> all;
    for (const Value& key : keysOf(*prop).items()) all.push_back(keyTime(key));
    // Runs and neighbours are read by position below, which needs ascending times.
    std::sort(all.begin(), all.end());
    for (std::size_t k = 0; k < all.size();) {
      if (!contains(times, all[k])) {
        ++k;
        continue;
      }
      std::size_t end = k;
      while (end + 1 < all.size() && contains(times, all[end + 1])) ++end;
      double u = all[k], d = all[end];
      anyBlock = true;
      // A block wider than the composition (keys of a layer longer than it)
      // would get an inverted range: it may then slide only between the
      // positions where it still spans the composition's frames.
      double first = ip - u, last = ip + duration - 1 - d;
      lo = std::max(lo, std::min(first, last));
      hi = std::min(hi, std::max(first, last));
      // Stopping one frame short of an unselected neighbour keeps keys from colliding or changing
      // order.
      if (k > 0) lo = std::max(lo, all[k - 1] + 1 - u);
      if (end + 1 < all.size()) hi = std::min(hi, all[end + 1] - 1 - d);
      k = end + 1;
    }
  }
  // The limits can exclude each other: with frames 0 to 99, an unselected key at 120 and a
  // selected one at 130, lo is -9 and hi is -31. Returning nothing here also spares moveKeys a
  // clamp with inverted bounds, which is undefined.
  if (!anyBlock || lo > hi) return std::nullopt;
  return DeltaRange{lo, hi};
}

KeyMove moveKeys(const Value& view, const std::vector<KeyRef>& refs, double delta, int duration) {
  KeyMove out{view, refs, false};
  auto range = keyMoveRange(view, refs, duration);
  if (!range || !std::isfinite(delta)) return out;
  // Rounding comes before clamping, and a delta that ends at 0 counts as no move.
  double d = std::clamp(std::round(delta), range->min, range->max);
  if (d == 0) return out;
  Value next = view;
  for (const auto& group : groupRefs(refs)) {
    const auto& track = group.first;
    const std::vector<double>& times = group.second;
    next = updateTrack(next, track.first, track.second, [&](const Value& prop) {
      if (!isAnimated(prop)) return prop;
      Value keys = prop["k"];
      for (std::size_t k = 0; k < keys.size(); ++k) {
        double t = keyTime(keys[k]);
        // Each key is tested once by its own old time, so moving 10 and 20 by 10 gives 20 and 30,
        // without shifting the first key twice. Normalizing waits until the loop ends because it
        // could disturb the indexes.
        if (contains(times, t)) keys = keys.set(k, keys[k].set("t", t + d));
      }
      return prop.set("k", normalizeKeyframes(keys));
    });
  }
  out.view = next;
  out.moved = true;
  // The returned refs follow their keys, so the selection survives the move. The check uses the
  // original view, and refs on tracks that aren't animated keep their time.
  for (KeyRef& r : out.refs) {
    if (r.time && std::isfinite(*r.time) && trackProperty(view, r.layerId, r.prop)) *r.time += d;
  }
  return out;
}

// Moves one key strictly between its neighbours, or up to the composition's edge where it has
// none. A key at 10 between 0 and 30, asked to go to 45, stops at 29.
SingleKeyMove moveKey(const Value& view, LayerId layerId, const std::string& prop, double from,
                      double to, int duration) {
  SingleKeyMove out{view, from, false};
  const Value* p = trackProperty(view, layerId, prop);
  if (!p || !std::isfinite(to)) return out;
  const Value& keys = p->get("k");
  std::vector<double> times;
  for (const Value& key : keys.items()) times.push_back(keyTime(key));
  std::sort(times.begin(), times.end());
  auto it = std::find(times.begin(), times.end(), from);
  if (it == times.end()) return out;
  double ip = compIp(view);
  double lo = it == times.begin() ? ip : *(it - 1) + 1;
  double hi = it + 1 == times.end() ? ip + duration - 1 : *(it + 1) - 1;
  double target = std::round(to);
  // std::clamp requires ordered bounds; when there is no room, the next line returns without
  // moving.
  if (lo <= hi) target = std::clamp(target, lo, hi);
  if (target == from || lo > hi) return out;
  out.view = updateTrack(view, layerId, prop, [&](const Value& property) {
    Value k = property["k"];
    for (std::size_t i = 0; i < k.size(); ++i) {
      if (keyTime(k[i]) == from) {
        k = k.set(i, k[i].set("t", target));
        break;
      }
    }
    return property.set("k", normalizeKeyframes(k));
  });
  out.time = target;
  out.moved = true;
  return out;
}

std::vector<KeyClipboardEntry> copyKeyEntries(const Value& view, const std::vector<KeyRef>& refs) {
  std::vector<KeyClipboardEntry> out;
  std::set<std::string> seen;
  for (const KeyRef& r : refs) {
    // Duplicate refs would otherwise put the same key on the clipboard twice.
    if (!r.time || !seen.insert(r.id()).second) continue;
    const Value* p = trackProperty(view, r.layerId, r.prop);
    if (!p) continue;
    for (const Value& key : p->get("k").items()) {
      if (keyTime(key) == *r.time) {
        out.push_back({r.layerId, r.prop, *r.time, key});
        break;
      }
    }
  }
  if (out.empty()) return out;
  // Offsets hold absolute times up to here and are then rebased on the earliest key across all
  // tracks: 12 and 20 become 0 and 8.
  double earliest = out.front().offset;
  for (const auto& e : out) earliest = std::min(earliest, e.offset);
  for (auto& e : out) e.offset -= earliest;
  return out;
}

KeyPaste pasteKeyEntries(const Value& view, const std::vector<KeyClipboardEntry>& entries,
                         double frame, int duration) {
  KeyPaste out{view, {}};
  double ip = compIp(view);
  for (const auto& e : entries) {
    // The lookup uses the view built so far, since each entry adds to the result of the previous
    // ones.
    if (!trackProperty(out.view, e.layerId, e.prop)) continue;
    // Entries past the end pile up on the last frame. With ip 0 and duration 55, offsets 0, 8 and
    // 9 pasted at 50 land on 50, 54 and 54; on one track the last entry wins, and the ref is
    // listed once.
    double t = std::clamp(frame + e.offset, ip, ip + duration - 1);
    out.view = updateTrack(out.view, e.layerId, e.prop, [&](const Value& prop) {
      Value keys = prop["k"];
      Value key = e.key.set("t", t);
      bool replaced = false;
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (keyTime(keys[k]) == t) {
          keys = keys.set(k, key);
          replaced = true;
          break;
        }
      }
      if (!replaced) keys = keys.push_back(key);
      return prop.set("k", normalizeKeyframes(keys));
    });
    KeyRef ref{e.layerId, e.prop, t};
    if (std::find(out.refs.begin(), out.refs.end(), ref) == out.refs.end()) out.refs.push_back(ref);
  }
  return out;
}

namespace {

// One matching filter is enough, and an empty list accepts every track.
bool trackMatches(const std::string& path, const std::vector<std::string>& filters) {
  if (filters.empty()) return true;
  for (const auto& f : filters) {
    if (f == "animated") return true;
    if (f == "effects" && path.rfind("ef.", 0) == 0) return true;
    if (f == "mask" && path.rfind("masksProperties.", 0) == 0 && path.size() > 3 &&
        path.compare(path.size() - 3, 3, ".pt") == 0) {
      return true;
    }
    if (f == path) return true;
  }
  return false;
}

}  // namespace

double stepToKey(const Value& view, const std::vector<StepLayer>& layers, double frame,
                 bool forward, int duration) {
  double ip = compIp(view);
  // Starting from the composition's edge gives the answer when no key lies that way, and keeps
  // keys beyond the edge from being chosen.
  double result = forward ? ip + duration - 1 : ip;
  for (const StepLayer& sl : layers) {
    const Value* layer = findLayer(layersOf(view), sl.layerId);
    if (!layer) continue;
    for (const Track& track : trackList(*layer)) {
      if (!trackMatches(track.key, sl.filters)) continue;
      const Value* p = propertyAt(*layer, track.key);
      if (!p) continue;
      const Value& keys = track.key == "t.d" ? p->get("k") : keysOf(*p);
      if (track.key == "t.d" && !isTextAnimated(*layer)) continue;
      for (const Value& key : keys.items()) {
        double t = keyTime(key);
        // Strict comparison skips a key on the current frame, so repeated steps advance. Going
        // forward from 10 with keys at 5, 10, 24 and 40, the result is 24.
        if (forward ? (t > frame && t < result) : (t < frame && t > result)) result = t;
      }
    }
  }
  return result;
}

Value removeKeys(const Value& view, const std::vector<KeyRef>& refs) {
  Value next = view;
  for (const auto& group : groupRefs(refs)) {
    const auto& track = group.first;
    const std::vector<double>& times = group.second;
    // Text keys are removed through the whole layer rather than through the property, so this
    // track bypasses updateTrack.
    if (track.second == "t.d") {
      const Value* layer = findLayer(layersOf(next), track.first);
      if (!layer) continue;
      Value l = *layer;
      for (double t : times) {
        // A removal that yields nothing leaves the layer as it was, and the remaining times are
        // still tried.
        if (auto removed = removeTextKey(l, t)) l = *removed;
      }
      next = next.set("layers", replaceLayer(layersOf(next), track.first, l));
      continue;
    }
    next = updateTrack(next, track.first, track.second, [&](const Value& prop) {
      Value p = prop;
      for (double t : times) p = removeKeyframeAt(p, t);
      return p;
    });
  }
  return next;
}

}  // namespace qm::model
