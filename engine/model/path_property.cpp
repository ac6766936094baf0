/*
 * Reads, interpolates and rewrites the paths stored in JSON shape properties, static or keyframed.
 * Reading goes through unwrap and a per-thread memo of parsed paths to a PathShape; writing goes
 * through pathToValue, which reuses unchanged stored pairs and seeds that memo. Edits run through
 * editPathAt: writablePathAt makes sure a key exists at the rounded frame, the callback changes a
 * copy, and storePathAt puts it back. The functions return new values and leave the caller's
 * property as it was. Conversions from stars, rectangles and ellipses build their outlines with
 * the functions of path_edit.
 */
#include "engine/model/path_property.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <unordered_map>

#include "engine/model/keyframes.h"
#include "engine/model/path_edit.h"
#include "engine/model/property_path.h"
#include "engine/model/shape_items.h"

namespace qm::model {

namespace {

// Key values may hold the path inside a one-element array. The result refers into `v` or is `v`
// itself, so `v` must outlive it.
const Value& unwrap(const Value& v) {
  if (v.is_array() && v.size() == 1) return v[std::size_t{0}];
  return v;
}

// Numbers after the first two of a pair are ignored. On failure `out` may hold the pairs read so
// far, so callers must drop it.
bool readPairs(const Value& list, std::vector<Point>& out) {
  if (!list.is_array()) return false;
  out.clear();
  out.reserve(list.size());
  for (const Value& pair : list.items()) {
    if (!pair.is_array() || pair.size() < 2) return false;
    const Value& x = pair[std::size_t{0}];
    const Value& y = pair[1];
    if (!isFinite(x) || !isFinite(y)) return false;
    out.push_back({x.as_number(), y.as_number()});
  }
  return true;
}

// Reading the same stored path object again is common (every pointer move
// reads the edited path), so parsed paths are memoised per stored object. The
// entry holds a reference to the object, so its address cannot be reused by
// another object while the entry lives.
class PathMemo {
 public:
  // Records the path an object just written holds, so reading it back does
  // not parse it again.
  void seed(const Value& object, PathShape path) {
    const void* id = object.members().begin();
    // An id may have only one entry; a second would leave the index pointing at one and the list
    // evicting the other.
    if (auto it = index_.find(id); it != index_.end()) {
      order_.erase(it->second);
      index_.erase(it);
    }
    order_.push_front({object, std::make_shared<const PathShape>(std::move(path)), id});
    index_[id] = order_.begin();
    if (order_.size() > kCapacity) {
      // The list runs from most to least recently used. The index entry goes first because its id
      // is read from the list entry about to be removed.
      index_.erase(order_.back().id);
      order_.pop_back();
    }
  }

  std::shared_ptr<const PathShape> read(const Value& object) {
    const void* id = object.members().begin();
    if (auto it = index_.find(id); it != index_.end()) {
      // The address alone does not settle a hit: an entry whose object is not identical is dropped
      // and the object parsed afresh. On a hit the splice moves the entry to the front without
      // invalidating the iterator held in the index.
      if (it->second->keep.identical(object)) {
        order_.splice(order_.begin(), order_, it->second);
        return it->second->path;
      }
      order_.erase(it->second);
      index_.erase(it);
    }
    auto p = parse(object);
    std::shared_ptr<const PathShape> parsed =
        p ? std::make_shared<const PathShape>(std::move(*p)) : nullptr;
    // A failed parse is remembered as null, so an unreadable object is not parsed again on the
    // next read.
    order_.push_front({object, parsed, id});
    index_[id] = order_.begin();
    if (order_.size() > kCapacity) {
      index_.erase(order_.back().id);
      order_.pop_back();
    }
    return parsed;
  }

 private:
  static constexpr std::size_t kCapacity = 256;
  struct Entry {
    Value keep;
    std::shared_ptr<const PathShape> path;
    const void* id;
  };
  // The three lists must have equal lengths. A path without `c` counts as closed, and a `c` that
  // is neither null nor a boolean makes the path unreadable.
  static std::optional<PathShape> parse(const Value& o) {
    PathShape p;
    if (!readPairs(o["v"], p.v) || !readPairs(o["i"], p.i) || !readPairs(o["o"], p.o))
      return std::nullopt;
    if (p.i.size() != p.v.size() || p.o.size() != p.v.size()) return std::nullopt;
    const Value& c = o["c"];
    if (!c.is_null() && !c.is_bool()) return std::nullopt;
    p.closed = c.is_bool() ? c.as_bool() : true;
    return p;
  }
  std::list<Entry> order_;
  std::unordered_map<const void*, std::list<Entry>::iterator> index_;
};

// One memo per thread, so it needs no lock, and a path seeded on one thread is parsed again on
// another.
PathMemo& memo() {
  thread_local PathMemo m;
  return m;
}

Value pairs(const std::vector<Point>& points) {
  json::ArrayBuilder b(points.size());
  for (Point p : points) {
    double xy[2] = {p.x, p.y};
    b.push(Value::number_array(xy, 2));
  }
  return b.build();
}

// The stored list with only the pairs that differ from `before` (what it
// holds, as read) replaced: an edit of a few nodes of a long path then copies
// a few chunks, and every other stored pair stays the very value it was.
Value pairsInto(const Value& stored, const std::vector<Point>* before,
                const std::vector<Point>& points) {
  // Pairs can only be matched by index while the count is the same, so adding or removing a vertex
  // rewrites the whole list.
  if (!before || !stored.is_array() || stored.size() != points.size() ||
      before->size() != points.size())
    return pairs(points);
  Value out = stored;
  for (std::size_t k = 0; k < points.size(); ++k) {
    if ((*before)[k] == points[k]) continue;
    double xy[2] = {points[k].x, points[k].y};
    out = out.set(k, Value::number_array(xy, 2));
  }
  return out;
}

// The memoised path of a stored value (unwrapped), shared, not copied.
std::shared_ptr<const PathShape> storedPath(const Value& value) {
  const Value& o = unwrap(value);
  // The memo identifies an object by the address of its members, so an object without members is
  // turned away first.
  if (!o.is_object() || o.empty()) return nullptr;
  return memo().read(o);
}

// Stricter than storedPath: the path must also pass isUsablePath. The interpolating and
// key-finding code reads through here, while pathFromValue accepts whatever parses.
std::shared_ptr<const PathShape> usableRef(const Value& v) {
  auto p = storedPath(v);
  if (!p || !isUsablePath(*p)) return nullptr;
  return p;
}

std::optional<PathShape> usable(const Value& v) {
  auto p = usableRef(v);
  if (!p) return std::nullopt;
  return *p;
}

}  // namespace

std::optional<PathShape> pathFromValue(const Value& value) {
  auto p = storedPath(value);
  if (!p) return std::nullopt;
  return *p;
}

// Other members of `base` survive, and pairs equal to those already in it are left in place. When
// `base` cannot be read as a path, the lists are written out in full.
Value pathToValue(const PathShape& path, const Value& base) {
  Value out = base.is_object() ? base : Value::object();
  std::shared_ptr<const PathShape> before = out.empty() ? nullptr : memo().read(out);
  out = out.set("i", pairsInto(out["i"], before ? &before->i : nullptr, path.i))
            .set("o", pairsInto(out["o"], before ? &before->o : nullptr, path.o))
            .set("v", pairsInto(out["v"], before ? &before->v : nullptr, path.v))
            .set("c", path.closed);
  // Only a path that parse would accept is seeded. Otherwise the memo would return a path for an
  // object that reads as none once its entry is evicted.
  bool parsable = path.i.size() == path.v.size() && path.o.size() == path.v.size();
  for (const auto* list : {&path.v, &path.i, &path.o})
    for (Point p : *list) parsable = parsable && std::isfinite(p.x) && std::isfinite(p.y);
  if (parsable) memo().seed(out, path);
  return out;
}

// All keys are checked before the frame is looked at, so one unusable path or a differing vertex
// count gives none for every frame. Outside the key range the first or last start path holds.
std::optional<PathShape> pathAtFrame(const Value& property, double frame) {
  if (!property.is_object()) return std::nullopt;
  if (!isAnimated(property)) return usable(property["k"]);
  const Value& keys = property["k"];
  if (keys.empty()) return std::nullopt;
  std::vector<std::shared_ptr<const PathShape>> starts, ends;
  starts.reserve(keys.size());
  ends.reserve(keys.size());
  std::size_t count = 0;
  for (const Value& key : keys.items()) {
    auto s = usableRef(key["s"]);
    if (!s) return std::nullopt;
    std::shared_ptr<const PathShape> e;
    if (key.contains("e") && !key["e"].is_null()) {
      e = usableRef(key["e"]);
      if (!e) return std::nullopt;
    }
    if (starts.empty()) count = s->size();
    if (s->size() != count || (e && e->size() != count)) return std::nullopt;
    starts.push_back(std::move(s));
    ends.push_back(std::move(e));
  }
  std::size_t n = keys.size();
  if (frame <= keyTime(keys[std::size_t{0}])) return *starts.front();
  if (frame >= keyTime(keys[n - 1])) return *starts.back();
  // Finds the key whose time is at or before the frame with the next key after it. If no pair of
  // keys encloses the frame, the last path is used.
  std::size_t k = 0;
  while (k + 1 < n && !(keyTime(keys[k]) <= frame && frame < keyTime(keys[k + 1]))) ++k;
  if (k + 1 >= n) return *starts.back();
  const Value& key = keys[k];
  if (isHoldKey(key)) return *starts[k];
  const PathShape& a = *starts[k];
  // A key's own end path takes precedence over the start of the next key.
  const PathShape& b = ends[k] ? *ends[k] : *starts[k + 1];
  // Easing handles with one value per vertex ease each vertex on its own.
  auto perVertex = [&]() {
    for (const char* side : {"o", "i"}) {
      for (const char* axis : {"x", "y"}) {
        const Value& list = key[side][axis];
        if (list.is_array() && list.size() > 1) return true;
      }
    }
    return false;
  }();
  // Without per-vertex easing one progress serves all vertices. At progress 0.25 an x going from
  // 10 to 30 becomes 15. Whether the path is closed comes from the start path, which `out` copies.
  double shared = keyProgress(key, keys[k + 1], frame, 0);
  PathShape out = a;
  for (std::size_t j = 0; j < count; ++j) {
    double p = perVertex ? keyProgress(key, keys[k + 1], frame, j) : shared;
    out.v[j] = lerp(a.v[j], b.v[j], p);
    out.i[j] = lerp(a.i[j], b.i[j], p);
    out.o[j] = lerp(a.o[j], b.o[j], p);
  }
  return out;
}

namespace {

// The key index holding the path written at a frame, after making sure it exists.
struct KeySlot {
  Value property;
  std::optional<std::size_t> key;  // none for a static path
};

// A static property comes back as it is, without a key index. An animated one is addressed by
// whole frames, so 12.4 means the key at 12; if there is none, a key holding the interpolated path
// is added. The path being edited is therefore the one shown at that whole frame.
std::optional<KeySlot> slotAt(const Value& property, double frame) {
  if (!property.is_object()) return std::nullopt;
  if (!isAnimated(property)) {
    if (!usableRef(property["k"])) return std::nullopt;
    return KeySlot{property, std::nullopt};
  }
  double t = std::round(frame);
  const Value& keys = property["k"];
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keyTime(keys[k]) == t) {
      if (!usableRef(keys[k]["s"])) return std::nullopt;
      return KeySlot{property, k};
    }
  }
  auto path = pathAtFrame(property, t);
  if (!path || keys.empty()) return std::nullopt;
  // The new key follows the first key in whether its path sits inside an array.
  bool wrapped = keys[std::size_t{0}]["s"].is_array();
  Value stored = pathToValue(*path);
  Value key = Value::object({{"t", t}, {"s", wrapped ? Value::array({stored}) : stored}});
  std::size_t at = 0;
  while (at < keys.size() && keyTime(keys[at]) < t) ++at;
  Value list = normalizeKeyframes(keys.insert(at, key));
  // normalizeKeyframes returns a new list, so the key is looked up again by time instead of
  // trusting `at`.
  std::size_t idx = 0;
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (keyTime(list[k]) == t) idx = k;
  }
  return KeySlot{property.set("k", list), idx};
}

// Keeps the holder's form, wrapped or plain, and passes the old path as base so that its unchanged
// pairs and other members are kept.
Value storeInto(const Value& holder, const PathShape& path) {
  if (holder.is_array() && holder.size() == 1)
    return holder.set(std::size_t{0}, pathToValue(path, holder[std::size_t{0}]));
  return pathToValue(path, holder);
}

}  // namespace

std::optional<WritablePath> writablePathAt(const Value& property, double frame) {
  auto slot = slotAt(property, frame);
  if (!slot) return std::nullopt;
  const Value& holder = slot->key ? slot->property["k"][*slot->key]["s"] : slot->property["k"];
  auto path = pathFromValue(holder);
  if (!path) return std::nullopt;
  // Writing makes `c` explicit.
  Value prop = slot->property;
  // A missing `c` was read as closed, so the same path is stored back to write that down before an
  // edit. `holder` refers into `slot`, not `prop`, so it stays valid while `prop` is replaced.
  if (!unwrap(holder)["c"].is_bool()) {
    Value fixed = storeInto(holder, *path);
    prop = slot->key
               ? prop.set("k", prop["k"].set(*slot->key, prop["k"][*slot->key].set("s", fixed)))
               : prop.set("k", fixed);
  }
  return WritablePath{prop, *path};
}

// Without a usable slot the property comes back unchanged, so a caller cannot tell a refusal from
// the result alone.
Value storePathAt(const Value& property, double frame, const PathShape& path) {
  auto slot = slotAt(property, frame);
  if (!slot) return property;
  Value prop = slot->property;
  if (!slot->key) return prop.set("k", storeInto(prop["k"], path));
  Value keys = prop["k"];
  Value key = keys[*slot->key];
  keys = keys.set(*slot->key, key.set("s", storeInto(key["s"], path)));
  return prop.set("k", normalizeKeyframes(keys));
}

// The callback works on a copy. If it returns false, its changes and a key added by writablePathAt
// are both discarded. On success storePathAt looks the slot up again in the property that already
// has the key.
std::optional<Value> editPathAt(const Value& property, double frame,
                                const std::function<bool(PathShape&)>& edit) {
  auto w = writablePathAt(property, frame);
  if (!w) return std::nullopt;
  PathShape path = w->path;
  if (!edit(path)) return std::nullopt;
  return storePathAt(w->property, frame, path);
}

std::optional<PathShape> starToPath(const Value& item, double frame) {
  if (!item.is_object()) return std::nullopt;
  auto first = [&](const char* field, double fallback) {
    const Value& prop = item[field];
    if (!prop.is_object()) return fallback;
    auto v = valueAtFrame(prop, frame);
    return v.empty() ? fallback : v[0];
  };
  // A missing point count or outer radius becomes NaN, which starPath refuses. A missing rotation
  // becomes 0, and without an `ir` object the inner radius is left to starPath. Rotation and
  // centre are checked for finiteness here because starPath does not check them.
  StarValues s;
  s.star = numberOr(item["sy"], 1) != 2;
  s.points = first("pt", NAN);
  s.outerRadius = first("or", NAN);
  s.rotation = first("r", 0);
  if (item["ir"].is_object()) s.innerRadius = first("ir", 0);
  if (item["p"].is_object()) {
    auto p = valueAtFrame(item["p"], frame);
    s.centre = {p.size() > 0 ? p[0] : 0, p.size() > 1 ? p[1] : 0};
  }
  if (!std::isfinite(s.rotation) || !std::isfinite(s.centre.x) || !std::isfinite(s.centre.y))
    return std::nullopt;
  return starPath(s);
}

namespace {

// A static, expression-free list of at least two finite numbers.
std::optional<std::vector<double>> staticPair(const Value& prop) {
  if (!prop.is_object() || prop.contains("x") || isAnimated(prop) || truthy(prop["a"]))
    return std::nullopt;
  const Value& k = prop["k"];
  if (!k.is_array() || k.size() < 2 || !isNumberList(k)) return std::nullopt;
  return numbersOf(k);
}

}  // namespace

// Refusals all return no layer and the same message. The group may hold only the listed item types
// and exactly one rectangle or ellipse, with static position, size and roundness, since the result
// is a single static path.
PathConversion convertToPathItem(const Value& layer) {
  PathConversion refused{std::nullopt, kConvertRefused};
  auto form = editableShapeLayer(layer);
  if (!form) return refused;
  const Value& items = editableItems(layer);
  std::size_t geometryCount = 0;
  for (const Value& item : items.items()) {
    std::string_view ty = item["ty"].as_string();
    if (ty != "rc" && ty != "el" && ty != "fl" && ty != "gf" && ty != "st" && ty != "gs" &&
        ty != "tr")
      return refused;
    if (ty == "rc" || ty == "el") ++geometryCount;
  }
  if (geometryCount != 1) return refused;
  const Value& item = items[form->geometry];
  std::string_view ty = item["ty"].as_string();
  auto p = staticPair(item["p"]);
  auto s = staticPair(item["s"]);
  if (!p || !s || !((*s)[0] > 0) || !((*s)[1] > 0)) return refused;
  const Value& d = item["d"];
  if (!d.is_null() && !(d.is_number() && (d.as_number() == 1 || d.as_number() == 3)))
    return refused;
  bool reversed = d.is_number() && d.as_number() == 3;
  // Size is full width and height, the builders take halves: size (200, 100) at (50, 50) gives
  // half (100, 50) and an outline from x -50 to 150 and y 0 to 100.
  Point centre{(*p)[0], (*p)[1]}, half{(*s)[0] / 2, (*s)[1] / 2};
  PathShape path;
  if (ty == "el") {
    path = ellipsePath(centre, half, reversed);
  } else {
    const Value& r = item["r"];
    double roundness = 0;
    if (!r.is_null()) {
      if (!r.is_object() || r.contains("x") || truthy(r["a"]) || !isFinite(r["k"])) return refused;
      roundness = r["k"].as_number();
    }
    path = rectanglePath(centre, half, roundness, reversed);
  }
  json::ObjectBuilder b;
  b.set("ty", "sh");
  // Only these fields carry over. Position, size, roundness and direction are left out because the
  // vertices and their order now express them.
  for (const char* field : {"nm", "ix", "mn", "hd"}) {
    if (item.contains(field)) b.set(field, item[field]);
  }
  b.set("ks", Value::object({{"a", 0}, {"k", pathToValue(path)}}));
  Value newItems = items.set(form->geometry, b.build());
  Value shapes = layer["shapes"];
  Value group = shapes[std::size_t{0}].set("it", newItems);
  return {layer.set("shapes", shapes.set(std::size_t{0}, group)), kConverted};
}

// A static property gains one key. On an animated one, a key at the rounded frame is removed and
// otherwise one is added with the interpolated path. A property whose path cannot be read at that
// frame gives none.
std::optional<Value> togglePathKey(const Value& property, double frame, bool wrapKeys) {
  if (!property.is_object()) return std::nullopt;
  double t = std::round(frame);
  auto current = pathAtFrame(property, t);
  if (!current) return std::nullopt;
  if (!isAnimated(property)) {
    const Value& k = property["k"];
    bool wrap = wrapKeys || k.is_array();
    Value stored = pathToValue(*current, unwrap(k));
    Value key = Value::object({{"t", t}, {"s", wrap ? Value::array({stored}) : stored}});
    return property.set("a", 1).set("k", Value::array({key}));
  }
  const Value& keys = property["k"];
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keyTime(keys[k]) != t) continue;
    // Removing the only key makes the property static again with that key's path, taken out of its
    // array.
    if (keys.size() == 1) return property.set("a", 0).set("k", unwrap(keys[k]["s"]));
    return property.set("k", normalizeKeyframes(keys.erase(k)));
  }
  bool wrapped = !keys.empty() && keys[std::size_t{0}]["s"].is_array();
  Value stored = pathToValue(*current);
  Value key = Value::object({{"t", t}, {"s", wrapped ? Value::array({stored}) : stored}});
  std::size_t at = 0;
  while (at < keys.size() && keyTime(keys[at]) < t) ++at;
  return property.set("k", normalizeKeyframes(keys.insert(at, key)));
}

PathTopologyEdit insertPathVertex(const Value& property, double frame, std::size_t segment,
                                  double t) {
  PathTopologyEdit out;
  // Keys must agree on the vertex count or pathAtFrame reads nothing, so changing the count at one
  // key would break the whole animation. deletePathVertex refuses for the same reason.
  if (isAnimated(property)) {
    out.refusal = kAnimatedTopologyRefusal;
    return out;
  }
  std::optional<std::size_t> added;
  out.property = editPathAt(property, frame, [&](PathShape& p) {
    added = insertVertex(p, segment, t);
    return added.has_value();
  });
  out.vertex = added;
  return out;
}

PathTopologyEdit deletePathVertex(const Value& property, double frame, std::size_t index) {
  PathTopologyEdit out;
  if (isAnimated(property)) {
    out.refusal = kAnimatedTopologyRefusal;
    return out;
  }
  // Read ahead of the edit so that a path at its minimum size gets its own message. An index out
  // of range returns neither a property nor a message.
  auto path = pathAtFrame(property, frame);
  if (!path) return out;
  switch (deleteVertexRefusal(*path, index)) {
    case DeleteRefusal::ClosedTooSmall:
      out.refusal = kClosedPathMinimum;
      return out;
    case DeleteRefusal::OpenTooSmall:
      out.refusal = kOpenPathMinimum;
      return out;
    case DeleteRefusal::OutOfRange:
      return out;
    case DeleteRefusal::None:
      break;
  }
  // `path` still has the old count when the next current vertex is chosen. Deleting vertex 0 of a
  // closed path of 4 gives 4 - 2 = 2, the last of the remaining three; on an open path it stays 0.
  out.property = editPathAt(property, frame, [&](PathShape& p) { return deleteVertex(p, index); });
  // The previous vertex becomes the current one.
  if (out.property) out.vertex = index > 0 ? index - 1 : (path->closed ? path->size() - 2 : 0);
  return out;
}

// Answers only for a shape layer with one group that directly holds exactly one `sh` item. Other
// items are skipped and nested groups are not searched: with `sh` third in the group the result is
// "shapes.0.it.2.ks".
std::optional<std::string> singlePathPropertyPath(const Value& layer) {
  if (layerKind(layer) != kShape) return std::nullopt;
  const Value& shapes = layer["shapes"];
  if (!shapes.is_array() || shapes.size() != 1) return std::nullopt;
  const Value& group = shapes[std::size_t{0}];
  if (group["ty"].as_string() != "gr" || !group["it"].is_array()) return std::nullopt;
  std::optional<std::size_t> found;
  const Value& items = group["it"];
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (items[k]["ty"].as_string() != "sh") continue;
    if (found) return std::nullopt;
    found = k;
  }
  if (!found) return std::nullopt;
  return "shapes.0.it." + std::to_string(*found) + ".ks";
}

}  // namespace qm::model
