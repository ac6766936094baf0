/*
 * Evaluates and edits the keyframes of animated properties. Reading goes through evaluate, which
 * picks the segment for a frame, eases the linear progress with the key's handles and then blends
 * per dimension or walks a spatial curve at constant speed. Editing builds changed copies of the
 * key list and passes most of them through normalizeKeyframes, which restores time order and makes
 * a key end where its successor starts. Segment lookup relies on that order, so a list must be
 * sorted before it is evaluated or split. The arc-length tables and recently used spatial segments
 * are kept per thread, so evaluation needs no locks.
 */
#include "engine/model/keyframes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "engine/model/bezier.h"

namespace qm::model {

namespace {

// The list is static because keysOf hands out a reference that must outlive the call.
const Value& emptyList() {
  static const Value empty = Value::array();
  return empty;
}

// An empty array passes, so a property can count as animated and still have no keys; evaluate and
// addKeyframeAt handle that case themselves. A single entry that is not an object makes the list a
// plain static value, such as [10, 20].
bool isKeyList(const Value& k) {
  if (!k.is_array()) return false;
  for (const Value& key : k.items()) {
    if (!key.is_object()) return false;
  }
  return true;
}

// One handle number: the entry for the dimension, else the first, else a
// plain number, else the fallback.
double handleNumber(const Value& handle, std::string_view axis, std::size_t dim, double fallback) {
  // A handle with fewer entries than the value has dimensions shares its first entry: with x =
  // [0.3], dimension 2 reads 0.3.
  const Value& list = handle[axis];
  if (list.is_number()) return list.as_number();
  if (list.is_array() && !list.empty()) {
    const Value& entry = dim < list.size() ? list[dim] : list[std::size_t{0}];
    if (entry.is_number()) return entry.as_number();
  }
  return fallback;
}

// A key's four handle lists, looked up once for all dimensions.
struct KeyHandles {
  // These point into the key they were read from, so the struct must not outlive that key. A null
  // pointer means the axis is missing and takes the fallback in axisNumber.
  const Value* ox = nullptr;
  const Value* oy = nullptr;
  const Value* ix = nullptr;
  const Value* iy = nullptr;
  bool present = false;
};

// Same rule as handleNumber, but on a list already looked up, so the loop over dimensions does not
// search the key again.
double axisNumber(const Value* list, std::size_t dim, double fallback) {
  if (!list) return fallback;
  if (list->is_number()) return list->as_number();
  if (list->is_array() && !list->empty()) {
    const Value& entry = dim < list->size() ? (*list)[dim] : (*list)[std::size_t{0}];
    if (entry.is_number()) return entry.as_number();
  }
  return fallback;
}

KeyHandles handlesOf(const Value& key) {
  KeyHandles h;
  const Value* o = key.find("o");
  const Value* i = key.find("i");
  // Both sides are required: a key with just one of `o` and `i` is left without handles and
  // easeWith then returns the linear progress.
  if (!o || !i || o->is_null() || i->is_null()) return h;
  h.present = true;
  h.ox = o->find("x");
  h.oy = o->find("y");
  h.ix = i->find("x");
  h.iy = i->find("y");
  return h;
}

double easeWith(const KeyHandles& h, double p, std::size_t dim) {
  if (!h.present) return p;
  // A missing axis falls back to 0 on the outgoing side and 1 on the incoming side, the same
  // defaults curveOf uses.
  return easeProgress(p, {axisNumber(h.ox, dim, 0), axisNumber(h.oy, dim, 0),
                          axisNumber(h.ix, dim, 1), axisNumber(h.iy, dim, 1)});
}

EasingCurve curveOf(const Value& key, std::size_t dim) {
  return {handleNumber(key["o"], "x", dim, 0), handleNumber(key["o"], "y", dim, 0),
          handleNumber(key["i"], "x", dim, 1), handleNumber(key["i"], "y", dim, 1)};
}

bool hasHandles(const Value& key) {
  return key.contains("i") && key.contains("o") && !key["i"].is_null() && !key["o"].is_null();
}

// Index of the segment key for a frame: the first key whose next key starts
// after the frame, else the last.
std::size_t segmentIndex(const Value& keys, double frame) {
  // The list must not be empty, since n - 1 would wrap around. With keys at 0, 10 and 20, frame 10
  // gives index 1 because the comparison is strict, frame -5 gives 0 and frame 25 gives 2.
  std::size_t n = keys.size();
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (keyTime(keys[k + 1]) > frame) return k;
  }
  return n - 1;
}

// One tangent is enough; spatialCurve treats the missing one as zero.
bool isSpatial(const Value& key) { return key["to"].is_array() || key["ti"].is_array(); }

// Arc-length tables of spatial segments, keyed by the curve's numbers so a
// table is reused exactly while start, end and both tangents are unchanged.
class ArcLengthCache {
 public:
  // Returns the table for a curve, building it on a miss. The reference holds only until a later
  // call, which may clear the map or overwrite the entry, so callers copy the table.
  const ArcLengthTable& get(const CubicN& c) {
    std::vector<double> key;
    key.reserve(c.p0.size() * 4);
    for (const auto* part : {&c.p0, &c.p1, &c.p2, &c.p3})
      key.insert(key.end(), part->begin(), part->end());
    std::uint64_t h = 1469598103934665603ull;
    for (double d : key) {
      // The hash works on the bit pattern of the number, so the double is copied into an integer
      // rather than converted, which would drop the fraction.
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      h = (h ^ bits) * 1099511628211ull;
    }
    auto it = entries_.find(h);
    // Two curves can share a hash, so the full list of numbers is compared before a table is
    // reused. On a collision the entry is rebuilt below for the new curve.
    if (it != entries_.end() && it->second.key == key) return it->second.table;
    // The whole map is dropped at capacity instead of tracking which entries are old; the tables
    // are then rebuilt as they are needed.
    if (entries_.size() >= kCapacity) entries_.clear();
    Entry& e = entries_[h];
    e.key = std::move(key);
    e.table = buildArcLengthTable(c);
    return e.table;
  }

 private:
  static constexpr std::size_t kCapacity = 4096;
  struct Entry {
    std::vector<double> key;
    ArcLengthTable table;
  };
  std::unordered_map<std::uint64_t, Entry> entries_;
};

ArcLengthCache& arcCache() {
  thread_local ArcLengthCache cache;
  return cache;
}

// Builds the cubic of a spatial segment. The tangents are offsets from their own end point: a
// start of 0, an end of 100, `to` 20 and `ti` -30 give control points 20 and 70. The start value
// sets the number of dimensions, and a dimension missing from the end stays at its start.
CubicN spatialCurve(const std::vector<double>& s, const std::vector<double>& end,
                    const Value& key) {
  std::vector<double> to = numbersOf(key["to"]), ti = numbersOf(key["ti"]);
  CubicN c;
  std::size_t n = s.size();
  c.p0 = s;
  c.p3.resize(n);
  c.p1.resize(n);
  c.p2.resize(n);
  for (std::size_t d = 0; d < n; ++d) {
    double e = d < end.size() ? end[d] : s[d];
    c.p3[d] = e;
    c.p1[d] = s[d] + (d < to.size() ? to[d] : 0);
    c.p2[d] = e + (d < ti.size() ? ti[d] : 0);
  }
  return c;
}

// The last few segments evaluated, by the identity of their key and end
// value: scrubbing and playback evaluate the same segment frame after frame.
struct RecentSegment {
  Value key;
  Value end;
  CubicN curve;
  ArcLengthTable table;
};

std::vector<double> spatialPoint(const Value& key, const Value& endValue, double q) {
  std::vector<double> s = numbersOf(key["s"]);
  // Progress at or beyond an end returns the stored value exactly and needs no table. Easing that
  // overshoots therefore stops at the end points on a spatial segment.
  if (q <= 0) return s;
  if (q >= 1) return numbersOf(endValue);
  thread_local RecentSegment recent[4];
  thread_local unsigned next = 0;
  for (const RecentSegment& r : recent) {
    // Slots that have not been filled hold a null key, which the last condition keeps from
    // matching.
    if (r.key.identical(key) && r.end.identical(endValue) && !r.key.is_null()) {
      return r.curve.at(r.table.parameterAt(q));
    }
  }
  // The four slots are overwritten in turn, so the one filled longest ago goes first.
  RecentSegment& slot = recent[next++ % 4];
  slot.curve = spatialCurve(s, numbersOf(endValue), key);
  slot.table = arcCache().get(slot.curve);
  slot.key = key;
  slot.end = endValue;
  return slot.curve.at(slot.table.parameterAt(q));
}

struct Evaluated {
  std::vector<double> numbers;
  const Value* stored = nullptr;  // set when the result is a stored list as is
};

// Shared by valueAtFrame and valueAtFrameJson. It sets `stored` on the paths where the result is a
// list already in the document, so the JSON form can return that list instead of a copy.
Evaluated evaluate(const Value& property, double frame) {
  Evaluated out;
  if (!property.is_object()) {
    out.numbers = {0};
    return out;
  }
  const Value& k = property["k"];
  if (!isAnimated(property)) {
    if (k.is_array()) {
      out.stored = &k;
      out.numbers = numbersOf(k);
    } else {
      out.numbers = {k.as_number(0)};
    }
    return out;
  }
  if (k.empty()) {
    out.numbers = {0};
    return out;
  }
  std::size_t idx = segmentIndex(k, frame);
  const Value& key = k[idx];
  const Value& s = key["s"];
  double t = keyTime(key);
  // The start value stands as is on the last key, on a hold key and at or before the key's time;
  // the last case also covers frames before the first key.
  if (idx + 1 >= k.size() || isHoldKey(key) || frame <= t) {
    if (s.is_array()) out.stored = &s;
    out.numbers = numbersOf(s);
    return out;
  }
  const Value& next = k[idx + 1];
  double nt = keyTime(next);
  // The divisor is positive here: segmentIndex chose a key whose successor starts after the frame,
  // and the frame is past the key's own time.
  double p = std::clamp((frame - t) / (nt - t), 0.0, 1.0);
  std::vector<double> start = numbersOf(s);
  KeyHandles handles = handlesOf(key);
  if (isSpatial(key)) {
    // A position moves along one path, so the easing of dimension 0 drives the whole point. The
    // end comes from the next key's start, not from `e`.
    out.numbers = spatialPoint(key, next["s"], easeWith(handles, p, 0));
    return out;
  }
  const Value* e = key.find("e");
  // An explicit `e` takes precedence over the next key's start.
  const Value& endValue = e && !e->is_null() ? *e : next["s"];
  out.numbers = std::move(start);
  std::size_t endSize = endValue.is_array() ? endValue.size() : endValue.is_number() ? 1 : 0;
  // Dimensions the end value lacks keep their start value.
  std::size_t n = std::min(out.numbers.size(), endSize);
  for (std::size_t d = 0; d < n; ++d) {
    double to = endValue.is_array() ? endValue[d].as_number() : endValue.as_number();
    // Going from 10 to 30 with an eased progress of 0.25 gives 15. The easing is looked up per
    // dimension, so x and y can move at different rates.
    out.numbers[d] += (to - out.numbers[d]) * easeWith(handles, p, d);
  }
  return out;
}

Value withKeys(const Value& property, Value keys) {
  return property.set("a", 1).set("k", std::move(keys));
}

}  // namespace

bool isAnimated(const Value& property) { return truthy(property["a"]) && isKeyList(property["k"]); }

const Value& keysOf(const Value& property) {
  return isAnimated(property) ? property["k"] : emptyList();
}

// A missing or non-finite time counts as 0, which keeps sorting and comparisons well defined.
double keyTime(const Value& key) { return numberOr(key["t"], 0); }

bool isHoldKey(const Value& key) { return truthy(key["h"]); }

double easedProgress(double p, const Value& key, std::size_t dim) {
  return easeWith(handlesOf(key), p, dim);
}

double keyProgress(const Value& key, const Value& next, double frame, std::size_t dim) {
  double t = keyTime(key);
  if (frame <= t || isHoldKey(key)) return 0;
  // The two keys come from the caller and may share a time, so the length is kept above zero to
  // avoid a division by zero.
  double p = std::clamp((frame - t) / std::max(1e-9, keyTime(next) - t), 0.0, 1.0);
  return easedProgress(p, key, dim);
}

std::vector<double> valueAtFrame(const Value& property, double frame) {
  return evaluate(property, frame).numbers;
}

Value valueAtFrameJson(const Value& property, double frame) {
  Evaluated e = evaluate(property, frame);
  if (e.stored) return *e.stored;
  return numberList(e.numbers);
}

std::size_t keyDimensions(const Value& key) {
  const Value& s = key["s"];
  return s.is_array() && !s.empty() ? s.size() : 1;
}

Value easingHandle(double x, double y, std::size_t n) {
  n = std::max<std::size_t>(1, n);
  std::vector<double> xs(n, x), ys(n, y);
  return Value::object({{"x", numberList(xs)}, {"y", numberList(ys)}});
}

Value normalizeKeyframes(const Value& keys) {
  if (!keys.is_array()) return keys;
  std::vector<Value> sorted(keys.items().begin(), keys.items().end());
  // The sort is stable so that keys at the same time keep their order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Value& a, const Value& b) { return keyTime(a) < keyTime(b); });
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    Value key = sorted[k];
    if (!key.is_object()) continue;
    if (k + 1 < sorted.size()) {
      const Value& nextS = sorted[k + 1]["s"];
      // Setting the end only when it differs keeps an unchanged key identical, which the
      // comparison at the end depends on.
      if (!key["e"].identical(nextS)) key = key.set("e", nextS);
      if (!key.contains("i")) key = key.set("i", easingHandle(1, 1, 1));
      if (!key.contains("o")) key = key.set("o", easingHandle(0, 0, 1));
    } else if (key.contains("e")) {
      // The last key starts no segment, so it carries no end value.
      key = key.erase("e");
    }
    sorted[k] = std::move(key);
  }
  bool same = true;
  // If sorting and filling in changed nothing, the input list itself is returned so that callers
  // can detect it with identical().
  for (std::size_t k = 0; k < sorted.size() && same; ++k) same = sorted[k].identical(keys[k]);
  return same ? keys : Value::array(std::move(sorted));
}

Value normalizePropertyKeys(const Value& property) {
  if (!isAnimated(property)) return property;
  Value keys = normalizeKeyframes(property["k"]);
  return keys.identical(property["k"]) ? property : property.set("k", std::move(keys));
}

Value addKeyframeAt(const Value& property, double frame) {
  std::vector<double> value = valueAtFrame(property, frame);
  // A static property becomes animated with one key that holds its present value; something that
  // is not an object starts from [0].
  if (!isAnimated(property)) {
    Value base = property.is_object() ? property : Value::object();
    Value key = Value::object({{"t", frame}, {"s", numberList(value)}});
    return withKeys(base, Value::array({key}));
  }
  const Value& keys = property["k"];
  for (const Value& key : keys.items()) {
    // Times are compared exactly, and an existing key is left as it is.
    if (keyTime(key) == frame) return property;
  }
  std::vector<Value> list(keys.items().begin(), keys.items().end());
  // Outside the keyed range the value is constant, so a key holding the end value there adds no
  // motion and no easing has to be split.
  if (list.empty() || frame < keyTime(list.front()) || frame > keyTime(list.back())) {
    Value key = Value::object({{"t", frame}, {"s", numberList(value)}});
    if (list.empty() || frame > keyTime(list.back())) {
      list.push_back(key);
    } else {
      list.insert(list.begin(), key);
    }
    return property.set("k", normalizeKeyframes(Value::array(std::move(list))));
  }
  std::size_t idx = segmentIndex(keys, frame);
  const Value& K = list[idx];
  const Value& N = list[idx + 1];
  if (isHoldKey(K)) {
    // The new key repeats the held value and is itself a hold key; otherwise the second half would
    // start moving toward the next key.
    Value key = Value::object({{"t", frame}, {"s", K["s"]}, {"h", 1}});
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(idx + 1), key);
    return property.set("k", normalizeKeyframes(Value::array(std::move(list))));
  }
  double t0 = keyTime(K), tN = keyTime(N);
  double p = (frame - t0) / (tN - t0);
  std::vector<double> start = numbersOf(K["s"]);
  std::vector<double> end =
      K.contains("e") && !K["e"].is_null() ? numbersOf(K["e"]) : numbersOf(N["s"]);
  std::size_t n = std::max<std::size_t>(1, start.size());
  bool handles = hasHandles(K);
  std::vector<double> o1x(n), o1y(n), i1x(n), i1y(n), o2x(n), o2y(n), i2x(n), i2y(n), s(start);
  if (s.empty()) s.push_back(0);
  for (std::size_t d = 0; d < n; ++d) {
    EasingCurve c = handles ? curveOf(K, d) : EasingCurve{};
    // Each dimension has its own curve and is split separately. The first part goes to the
    // existing key and the second to the new one, so together they trace the old curve.
    EasingSplit split = splitEasing(p, c);
    o1x[d] = split.first.x1;
    o1y[d] = split.first.y1;
    i1x[d] = split.first.x2;
    i1y[d] = split.first.y2;
    o2x[d] = split.second.x1;
    o2y[d] = split.second.y1;
    i2x[d] = split.second.x2;
    i2y[d] = split.second.y2;
    if (d < start.size() && d < end.size())
      s[d] = start[d] + (end[d] - start[d]) * split.valueProgress;
  }
  auto handle = [](const std::vector<double>& x, const std::vector<double>& y) {
    return Value::object({{"x", numberList(x)}, {"y", numberList(y)}});
  };
  Value sValue = numberList(s);
  Value newKey = Value::object({{"t", frame},
                                {"s", sValue},
                                {"e", numberList(end)},
                                {"o", handle(o2x, o2y)},
                                {"i", handle(i2x, i2y)}});
  // K and N refer into the list, so they must not be used after the insert below, which can move
  // its elements.
  list[idx] = K.set("o", handle(o1x, o1y)).set("i", handle(i1x, i1y)).set("e", sValue);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(idx + 1), newKey);
  return property.set("k", normalizeKeyframes(Value::array(std::move(list))));
}

Value setValueAtFrame(const Value& property, double frame, const std::vector<double>& value) {
  if (isAnimated(property)) {
    // Adding the key first splits the easing around the frame, so the neighbouring segments keep
    // handles that fit before the value is replaced.
    Value withKey = addKeyframeAt(property, frame);
    Value keys = withKey["k"];
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keyTime(keys[k]) == frame) {
        keys = keys.set(k, keys[k].set("s", numberList(value)));
        break;
      }
    }
    // Normalizing again carries the new start value into the preceding key's `e`, which still
    // holds the old one.
    return withKey.set("k", normalizeKeyframes(keys));
  }
  Value base = property.is_object() ? property : Value::object({{"a", 0}});
  // The stored form is kept: a list stays a list, while a number or a missing value takes the
  // first element, or 0 when none is given.
  if (base["k"].is_array()) return base.set("k", numberList(value));
  return base.set("k", value.empty() ? Value(0) : Value(value.front()));
}

Value removeKeyframeAt(const Value& property, double frame) {
  if (!isAnimated(property)) return property;
  const Value& keys = property["k"];
  std::vector<Value> kept;
  for (const Value& key : keys.items()) {
    if (keyTime(key) != frame) kept.push_back(key);
  }
  if (kept.size() == keys.size()) return property;
  if (!kept.empty()) return property.set("k", normalizeKeyframes(Value::array(std::move(kept))));
  // Reached only when at least one key existed and all of them were at this frame; the first
  // supplies the static value.
  const Value& s = keys[std::size_t{0}]["s"];
  // A one-element list is unwrapped, so [50] becomes 50 while [10, 20] stays a list.
  Value k = s.is_array() && s.size() == 1 ? s[std::size_t{0}] : s;
  return property.set("a", 0).set("k", k);
}

Value applyPresetToKey(const Value& key, std::size_t dimensions, EasingPreset preset) {
  if (preset == EasingPreset::Hold) return key.set("h", 1).erase("e");
  const EasingCurve& c = easingPresetInfo(preset).curve;
  std::size_t n = std::max<std::size_t>(1, dimensions);
  // The hold flag has to go, or evaluation would ignore the new handles.
  return key.set("o", easingHandle(c.x1, c.y1, n)).set("i", easingHandle(c.x2, c.y2, n)).erase("h");
}

Value applyPresetAtFrames(const Value& property, const std::vector<double>& frames,
                          EasingPreset preset) {
  if (!isAnimated(property)) return property;
  Value keys = property["k"];
  double lastTime = -INFINITY;
  // The largest time is searched for rather than read from the last entry, so this does not depend
  // on the list being sorted.
  for (const Value& key : keys.items()) lastTime = std::max(lastTime, keyTime(key));
  bool changed = false;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    double t = keyTime(keys[k]);
    if (std::find(frames.begin(), frames.end(), t) == frames.end()) continue;
    // No segment follows the last key, so easing handles would have no effect there.
    if (t == lastTime && preset != EasingPreset::Hold) continue;
    keys = keys.set(k, applyPresetToKey(keys[k], keyDimensions(keys[k]), preset));
    changed = true;
  }
  if (!changed) return property;
  return property.set("k", normalizeKeyframes(keys));
}

std::optional<KeySide> keySideFromName(std::string_view name) {
  if (name == "in") return KeySide::In;
  if (name == "out") return KeySide::Out;
  if (name == "both") return KeySide::Both;
  return std::nullopt;
}

EaseSideResult easeKeySide(const Value& keys, std::size_t index, KeySide side) {
  EaseSideResult out{keys, false};
  if (!keys.is_array() || index >= keys.size()) return out;
  Value list = keys;
  // The easing into a key is stored as `i` on the key before it. With three keys, index 1 and
  // Both, key 0 gets a new `i` and key 1 a new `o`. The first key has no incoming side and the
  // last no outgoing one.
  if ((side == KeySide::In || side == KeySide::Both) && index > 0) {
    Value prev = list[index - 1];
    std::size_t n = keyDimensions(prev);
    prev = prev.set("i", easingHandle(0.667, 1, n));
    if (!prev.contains("o")) prev = prev.set("o", easingHandle(0, 0, n));
    // A hold segment must become a moving one for the handles to count, so it also gets the end
    // value it moves toward.
    if (isHoldKey(prev)) prev = prev.erase("h").set("e", list[index]["s"]);
    list = list.set(index - 1, prev);
  }
  if ((side == KeySide::Out || side == KeySide::Both) && index + 1 < list.size()) {
    Value key = list[index];
    std::size_t n = keyDimensions(key);
    key = key.set("o", easingHandle(0.333, 0, n));
    if (!key.contains("i")) key = key.set("i", easingHandle(1, 1, n));
    if (isHoldKey(key)) key = key.erase("h").set("e", list[index + 1]["s"]);
    list = list.set(index, key);
  }
  // Writing handles that were already there compares equal, and the original list is then
  // returned.
  out.changed = !(list == keys);
  out.keys = out.changed ? list : keys;
  return out;
}

EasingCurve readEasing(const Value& key) { return curveOf(key, 0); }

Value writeEasing(const Value& key, const EasingCurve& c, std::size_t dimensions) {
  return key.set("o", easingHandle(c.x1, c.y1, dimensions))
      .set("i", easingHandle(c.x2, c.y2, dimensions))
      .erase("h");
}

EasingClass classifyEasing(const Value& key) {
  // Hold is tested first because a hold key may still carry handles, which have no effect.
  if (isHoldKey(key)) return EasingClass::Hold;
  return isLinearCurve(readEasing(key)) ? EasingClass::Linear : EasingClass::Eased;
}

}  // namespace qm::model
