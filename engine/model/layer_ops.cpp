/*
 * Rewrites a composition's layer list to duplicate, split, nest, flatten, group or ungroup layers,
 * returning a new Value and leaving the input as it was. Work on the list follows one path: find
 * layers by id, refuse what cannot be carried over, build the changed layers, then insert or erase
 * list entries last so that earlier indices stay valid. Flattening a precomposition and ungrouping
 * share Mapping, which staticMapping reads from the container's transform and the small list
 * helpers fold into each child's position, rotation and scale. Nesting and grouping go the other
 * way and give the new container a transform that moves nothing. Refusals come back as an empty
 * optional, or as a message when precomposing.
 */
#include "engine/model/layer_ops.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "engine/model/document.h"
#include "engine/model/ids.h"
#include "engine/model/messages.h"

namespace qm::model {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A missing or non-numeric `a` counts as static.
bool isAnimatedProp(const Value& prop) {
  return prop["a"].is_number() && prop["a"].as_number() == 1;
}

// A list of numbers moved by (dx, dy) in its first two entries.
Value offsetList(const Value& list, double dx, double dy) {
  // Entries after the second, such as a z value, are kept, and a non-finite entry stays as it is:
  // [10, 20, 5] moved by (12, 12) gives [22, 32, 5].
  if (!list.is_array() || list.size() < 2) return list;
  Value out = list;
  if (isFinite(list.at(0))) out = out.set(std::size_t{0}, list.at(0).as_number() + dx);
  if (isFinite(list.at(1))) out = out.set(std::size_t{1}, list.at(1).as_number() + dy);
  return out;
}

// Tells keyframes from a static list of numbers by the first entry alone: it must be an object
// with a `t`.
bool isKeyList(const Value& k) {
  return k.is_array() && !k.empty() && k.at(0).is_object() && k.at(0).contains("t");
}

// Walks the whole value looking for `k` members that hold keyframes. `moved` is only ever set to
// true, so a caller can pass the same flag through several calls and learn whether at least one
// key moved. Beyond 256 levels the value is returned unshifted, which bounds the recursion.
Value shiftKeys(const Value& v, double frames, bool& moved, int depth) {
  if (depth > 256) return v;
  if (v.is_array())
    return mapItems(v, [&](const Value& item, std::size_t) {
      return shiftKeys(item, frames, moved, depth + 1);
    });
  if (!v.is_object()) return v;
  Value out = v;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const Member& m = v.member(i);
    if (m.name() == "k" && isKeyList(m.value)) {
      Value keys = mapItems(m.value, [&](const Value& key, std::size_t) {
        // A key without a finite time is passed through and does not count as moved.
        if (!key.is_object() || !isFinite(key["t"])) return key;
        moved = true;
        return key.set("t", key["t"].as_number() + frames);
      });
      out = out.set("k", std::move(keys));
      // Key lists are not searched further, so a key's own values cannot be shifted a second time.
      continue;
    }
    if (!m.value.is_array() && !m.value.is_object()) continue;
    Value next = shiftKeys(m.value, frames, moved, depth + 1);
    // Writing back only what changed lets untouched branches stay identical to the input, which
    // callers test with identical().
    if (!next.identical(m.value)) out = out.set(m.name(), std::move(next));
  }
  return out;
}

// A static two-number value: a list of at least two finite numbers, or one
// number read twice.
std::optional<std::array<double, 2>> pairOf(const Value& k) {
  if (isFinite(k)) return std::array<double, 2>{k.as_number(), k.as_number()};
  if (k.is_array() && k.size() >= 2 && isFinite(k.at(0)) && isFinite(k.at(1)))
    return std::array<double, 2>{k.at(0).as_number(), k.at(1).as_number()};
  return std::nullopt;
}

// Rejects what a single number or list cannot describe: an expression in `x`, keyframes, or a true
// `s`, which Lottie uses for a position split into separate dimensions. A missing property fails
// too, because it is not an object.
bool plainStatic(const Value& prop) {
  return prop.is_object() && !prop.contains("x") && !isAnimatedProp(prop) &&
         !(prop["s"].is_bool() && prop["s"].as_bool());
}
bool expressionFree(const Value& prop) { return prop.is_object() && !prop.contains("x"); }

// The transform of a group or precomposition layer, as the mapping of its
// children into the outer space: p' = P + g R(theta) (p - A).
struct Mapping {
  std::array<double, 2> P{0, 0}, A{0, 0};
  double sx = 100, sy = 100, theta = 0;
  // Uses sx for both axes, which holds because staticMapping refuses a transform whose two scales
  // differ.
  double g() const { return sx / 100; }
  // Rotates and scales without moving, for offsets such as motion path tangents. theta is in
  // degrees and is converted to radians here.
  std::array<double, 2> vector(double x, double y) const {
    double rad = theta * kPi / 180, c = std::cos(rad), s = std::sin(rad);
    return {g() * (c * x - s * y), g() * (s * x + c * y)};
  }
  // Maps a position: the anchor is subtracted before turning and P is added after. With P (100,
  // 50), A (0, 0), scale 50 and theta 90, the point (20, 0) becomes the vector (0, 10) and ends at
  // (100, 60).
  std::array<double, 2> point(double x, double y) const {
    auto v = vector(x - A[0], y - A[1]);
    return {P[0] + v[0], P[1] + v[1]};
  }
};

// Reads a static, expression-free, uniformly scaled transform.
std::optional<Mapping> staticMapping(const Value& ks) {
  // All four properties must be present and static; one that is missing or animated makes the
  // whole transform unusable.
  for (const char* f : {"p", "a", "s", "r"})
    if (!plainStatic(ks[f])) return std::nullopt;
  auto p = pairOf(ks["p"]["k"]), a = pairOf(ks["a"]["k"]), s = pairOf(ks["s"]["k"]);
  const Value& r = ks["r"]["k"];
  // Rotation may be a bare number or a list of exactly one number.
  std::optional<double> rotation = isFinite(r) ? std::optional<double>(r.as_number())
                                   : r.is_array() && r.size() == 1 && isFinite(r.at(0))
                                       ? std::optional<double>(r.at(0).as_number())
                                       : std::nullopt;
  if (!p || !a || !s || !rotation) return std::nullopt;
  // Unequal scales combined with a child's rotation can produce a shear, which the child's own
  // rotation and scale cannot express. The tolerance absorbs floating point noise.
  if (std::fabs((*s)[0] - (*s)[1]) > 1e-9) return std::nullopt;
  Mapping m;
  m.P = *p;
  m.A = *a;
  m.sx = (*s)[0];
  m.sy = (*s)[1];
  m.theta = *rotation;
  return m;
}

// Replaces x and y and keeps further entries. A list without two finite leading numbers comes back
// unchanged, so callers that need a real position must check it first.
Value mapPointList(const Value& list, const Mapping& m) {
  if (!list.is_array() || list.size() < 2 || !isFinite(list.at(0)) || !isFinite(list.at(1)))
    return list;
  auto q = m.point(list.at(0).as_number(), list.at(1).as_number());
  return list.set(std::size_t{0}, q[0]).set(std::size_t{1}, q[1]);
}
Value mapVectorList(const Value& list, const Mapping& m) {
  if (!list.is_array() || list.size() < 2) return list;
  auto q = m.vector(list.at(0).as_number(), list.at(1).as_number());
  return list.set(std::size_t{0}, q[0]).set(std::size_t{1}, q[1]);
}
// Multiplies percentages: a child at 80 inside a container at 50 becomes 80 * 50 / 100 = 40. A
// two-entry list gains a third entry of 100, the neutral scale.
Value scaleList(const Value& list, const Mapping& m) {
  if (!list.is_array() || list.size() < 2) return list;
  Value out = list.set(std::size_t{0}, list.at(0).as_number() * m.sx / 100)
                  .set(std::size_t{1}, list.at(1).as_number() * m.sy / 100);
  if (list.size() < 3) out = out.push_back(100);
  return out;
}
// Angles are added in degrees without wrapping, so 350 plus 30 gives 380 and an animation over
// several turns keeps its turns.
Value rotateValue(const Value& v, double theta) {
  if (isFinite(v)) return Value(v.as_number() + theta);
  if (v.is_array() && !v.empty() && isFinite(v.at(0)))
    return v.set(std::size_t{0}, v.at(0).as_number() + theta);
  return v;
}

// Applies fn to a static value or to every key's `s` and `e`; none when a
// static value is not accepted.
std::optional<Value> mapProperty(const Value& prop,
                                 const std::function<std::optional<Value>(const Value&)>& fn,
                                 const std::function<Value(const Value&)>& keyExtra = {}) {
  // In the animated case `k` must be a list. A key may lack `s` or `e`; only the fields it has are
  // mapped.
  if (isAnimatedProp(prop)) {
    if (!prop["k"].is_array()) return std::nullopt;
    // The callback has to return a key even when fn refuses a value, so the refusal is noted here
    // and rejects the whole property after the loop. A partly mapped property is therefore never
    // returned.
    bool failed = false;
    Value keys = mapItems(prop["k"], [&](const Value& key, std::size_t) {
      Value out = key;
      for (const char* field : {"s", "e"})
        if (out.contains(field)) {
          auto mapped = fn(out[field]);
          if (!mapped)
            failed = true;
          else
            out = out.set(field, *mapped);
        }
      // keyExtra sees the key after its `s` and `e` were mapped, and handles other fields such as
      // tangents.
      return keyExtra ? keyExtra(out) : out;
    });
    if (failed) return std::nullopt;
    return prop.set("k", std::move(keys));
  }
  auto mapped = fn(prop["k"]);
  if (!mapped) return std::nullopt;
  return prop.set("k", *mapped);
}

}  // namespace

// Spatial tangents in the keys are left alone, because they are relative to the key's value and a
// plain move does not change them. A static `k` that is not a list is returned unchanged.
Value offsetPosition(const Value& position, double dx, double dy) {
  if (!position.is_object()) return position;
  if (isAnimatedProp(position) && position["k"].is_array()) {
    Value keys = mapItems(position["k"], [&](const Value& key, std::size_t) {
      Value out = key;
      for (const char* field : {"s", "e"})
        if (out[field].is_array()) out = out.set(field, offsetList(out[field], dx, dy));
      return out;
    });
    return position.set("k", std::move(keys));
  }
  if (position["k"].is_array()) return position.set("k", offsetList(position["k"], dx, dy));
  return position;
}

ShiftedLayer shiftLayerTime(const Value& layer, double frames) {
  ShiftedLayer result{layer, false};
  // A zero, infinite or NaN shift returns the layer untouched with movedKeys false.
  if (!layer.is_object() || frames == 0 || !std::isfinite(frames)) return result;
  Value out = layer;
  for (const char* field : {"ks", "shapes", "t", "masksProperties", "ef", "tm"}) {
    const Value* v = out.find(field);
    if (!v || (!v->is_object() && !v->is_array())) continue;
    // The same movedKeys flag is passed for each field, so it ends up true if a key moved in at
    // least one of them. Moving ip, op or st alone does not set it.
    Value shifted = shiftKeys(*v, frames, result.movedKeys, 0);
    if (!shifted.identical(*v)) out = out.set(field, std::move(shifted));
  }
  // A precomposition's content is placed by `st`, so it must move along with the visible range or
  // different inner frames would show. A missing `st` is read as 0: shifting by 10 writes 10.
  if (layerKind(out) == kPrecomp) out = out.set("st", numberOr(out["st"], 0) + frames);
  for (const char* field : {"ip", "op"})
    if (isFinite(out[field])) out = out.set(field, out[field].as_number() + frames);
  result.layer = std::move(out);
  return result;
}

// The caller supplies newId and must pick one the list does not use, since nothing is checked
// here. Other fields, such as the parent link and the in and out frames, are carried over.
Value duplicateLayerRecord(const Value& layer, LayerId newId) {
  std::string name(layer["nm"].as_string());
  if (name.empty()) name = tr("图层");
  Value out = layer.set("ind", static_cast<double>(newId)).set("nm", name + tr(" 副本"));
  if (out["ks"].contains("p"))
    out = out.set_in({"ks", "p"}, offsetPosition(out["ks"]["p"], 12, 12));
  return out;
}

// Cuts one layer into two that meet at `frame`: a layer running 0 to 90 cut at 30 leaves 0 to 30
// under the old id and 30 to 90 under a new one. Both halves keep the same keyframes at the same
// times, so each shows its part of the original animation.
std::optional<SplitResult> splitLayerAt(const Value& comp, LayerId id, double frame) {
  const Value& layers = layersOf(comp);
  auto index = layerIndex(layers, id);
  if (!index || !std::isfinite(frame)) return std::nullopt;
  const Value& layer = layers[*index];
  // Null layers are refused, as is an unknown id or a non-finite frame.
  if (layerKind(layer) == kNull) return std::nullopt;
  double ip = numberOr(layer["ip"], 0), op = numberOr(layer["op"], 0);
  // The frame must lie strictly inside the range, otherwise one half would be empty.
  if (!(frame > ip && frame < op)) return std::nullopt;
  // A layer with children is refused: the children would follow only the half that keeps the old
  // id.
  for (const Value& other : layers.items())
    if (parentOf(other) == id) return std::nullopt;
  LayerId newId = nextLayerId(layers);
  Value later = layer.set("ind", static_cast<double>(newId)).set("ip", frame);
  Value earlier = layer.set("op", frame);
  // Inserting at the original's index pushes the earlier half down by one, which puts the later
  // half directly before it in the list.
  Value updated = layers.set(*index, std::move(earlier)).insert(*index, std::move(later));
  return SplitResult{comp.set("layers", std::move(updated)), newId};
}

// Moves the chosen layers and their descendants into a new asset and puts one precomposition layer
// in their place. The moved layers keep their ids, parent links and frames.
PrecomposeResult precomposeLayers(const Value& comp, const std::vector<LayerId>& ids) {
  PrecomposeResult result;
  const Value& layers = layersOf(comp);
  std::vector<LayerId> selection = withDescendants(layers, ids);
  if (selection.empty()) {
    result.error = tr("请先选择要预合成的图层");
    return result;
  }
  std::unordered_set<LayerId> selected(selection.begin(), selection.end());
  std::vector<Value> inner, remaining;
  std::optional<std::size_t> place;
  double ip = 0, op = 0;
  bool first = true;
  for (const Value& layer : layers.items()) {
    auto lid = layerIdOf(layer);
    if (!lid || !selected.count(*lid)) {
      remaining.push_back(layer);
      continue;
    }
    // A parent that exists but is not selected would be out of reach inside the new asset, so the
    // operation is refused. A link to an id the list does not have does not block it.
    if (auto parent = parentOf(layer);
        parent && !selected.count(*parent) && findLayer(layers, *parent)) {
      result.error = tr("所选图层包含位于选区外的父级");
      return result;
    }
    // Counts the unselected layers before the first selected one. For A, B, C, D with B and D
    // selected, place is 1 and the result is A, the new layer, C.
    if (!place) place = remaining.size();
    double lip = numberOr(layer["ip"], 0), lop = numberOr(layer["op"], 0);
    // The new layer spans from the earliest in frame to the latest out frame: 10 to 40 and 25 to
    // 90 give 10 to 90. `first` keeps the initial zeros out of the minimum and maximum.
    ip = first ? lip : std::min(ip, lip);
    op = first ? lop : std::max(op, lop);
    first = false;
    inner.push_back(layer);
  }
  Value assets = comp["assets"].is_array() ? comp["assets"] : Value::array();
  std::string assetId = nextPrecompAssetId(assets);
  LayerId newId = nextLayerId(layers);
  // A neutral transform, together with `st` 0 and `sr` 1 below, keeps the inner layers at the
  // positions and frames they had outside.
  Value ks = Value::object({{"o", staticProp(Value(100))},
                            {"r", staticProp(Value(0))},
                            {"p", staticProp({0, 0, 0})},
                            {"a", staticProp({0, 0, 0})},
                            {"s", staticProp({100, 100, 100})}});
  Value layer = Value::object({{"ddd", 0},
                               {"ind", static_cast<double>(newId)},
                               {"ty", 0},
                               {"nm", assetId},
                               {"refId", assetId},
                               {"sr", 1},
                               {"ks", std::move(ks)},
                               {"ao", 0},
                               {"ip", ip},
                               {"op", op},
                               {"st", 0},
                               {"bm", 0}});
  // place has a value here: withDescendants returns only ids found in the list, so a non-empty
  // selection met at least one layer in the loop.
  remaining.insert(remaining.begin() + static_cast<std::ptrdiff_t>(*place), std::move(layer));
  Value asset =
      Value::object({{"id", assetId}, {"nm", assetId}, {"layers", Value::array(std::move(inner))}});
  result.comp = comp.set("layers", Value::array(std::move(remaining)))
                    .set("assets", assets.push_back(std::move(asset)));
  result.layerId = newId;
  result.assetId = assetId;
  return result;
}

// Works in two passes: the first assigns new ids to the inner layers, the second rewrites links,
// timing and transforms. A refusal in either the checks or the loop returns nothing, so no
// half-expanded composition comes out.
std::optional<Value> expandPrecomp(const Value& comp, LayerId id) {
  const Value& layers = layersOf(comp);
  auto index = layerIndex(layers, id);
  if (!index) return std::nullopt;
  const Value& pre = layers[*index];
  if (layerKind(pre) != kPrecomp || !pre["refId"].is_string()) return std::nullopt;
  // Effects, masks, time stretch and time remapping act on the precomposition as a whole and
  // cannot be folded into separate layers, so their presence refuses the operation. Empty effect
  // and mask lists are accepted, as is a missing `sr`.
  if (pre["ef"].is_array() ? !pre["ef"].empty() : pre.contains("ef")) return std::nullopt;
  if (pre["masksProperties"].is_array() ? !pre["masksProperties"].empty() : truthy(pre["hasMask"]))
    return std::nullopt;
  if (pre.contains("sr") && !(pre["sr"].is_number() && pre["sr"].as_number() == 1))
    return std::nullopt;
  if (pre.contains("tm")) return std::nullopt;
  auto mapping = staticMapping(pre["ks"]);
  if (!mapping) return std::nullopt;
  const Value* asset = findAsset(comp, pre["refId"].as_string());
  if (!asset || !(*asset)["layers"].is_array() || (*asset)["layers"].empty()) return std::nullopt;
  const Value& innerLayers = (*asset)["layers"];

  // Renumber consecutively from one above the target list's largest id.
  LayerId next = nextLayerId(layers);
  // Filled before layers are rewritten, because a parent or matte link may point to a layer
  // further down. If the outer list's largest id is 7, inner ids 1 and 2 become 8 and 9.
  std::unordered_map<double, LayerId> renumber;
  for (const Value& layer : innerLayers.items())
    if (layer["ind"].is_number() && !renumber.count(layer["ind"].as_number()))
      renumber[layer["ind"].as_number()] = next++;
  // Layers with a repeated id still get an id of their own.
  const double preOpacity = plainStatic(pre["ks"]["o"]) && isFinite(pre["ks"]["o"]["k"])
                                ? pre["ks"]["o"]["k"].as_number()
                                : -1;
  const double preIp = numberOr(pre["ip"], 0), preOp = numberOr(pre["op"], 0),
               st = numberOr(pre["st"], 0);
  std::unordered_set<double> usedOld;
  std::vector<Value> expanded;
  for (const Value& original : innerLayers.items()) {
    if (!original.is_object()) return std::nullopt;
    Value layer = original;
    LayerId newId;
    double oldId = layer["ind"].is_number() ? layer["ind"].as_number() : -1;
    // The first layer with a given old id takes the mapped id, the one that links resolve to; a
    // later repeat gets a fresh number.
    if (layer["ind"].is_number() && !usedOld.count(oldId)) {
      newId = renumber[oldId];
      usedOld.insert(oldId);
    } else {
      newId = next++;
    }
    layer = layer.set("ind", static_cast<double>(newId));
    bool innerParent = false;
    if (layer["parent"].is_number() && renumber.count(layer["parent"].as_number())) {
      layer = layer.set("parent", static_cast<double>(renumber[layer["parent"].as_number()]));
      innerParent = true;
    }
    // `tp` names the matte layer by id and needs the same renumbering. If the target is not among
    // the inner layers, both `tp` and the matte mode `tt` are removed.
    if (layer["tp"].is_number()) {
      if (renumber.count(layer["tp"].as_number()))
        layer = layer.set("tp", static_cast<double>(renumber[layer["tp"].as_number()]));
      else
        layer = layer.erase("tp").erase("tt");
    }
    // Layers without a parent inside the asset attach to whatever the precomposition was attached
    // to, or to nothing.
    if (!innerParent)
      layer = pre.contains("parent") ? layer.set("parent", pre["parent"]) : layer.erase("parent");
    // Must come before the clipping below, which compares outer frames. With `st` 20, an inner
    // range of 0 to 50 becomes 20 to 70, and a precomposition shown from 30 to 60 then limits it
    // to 30 to 60.
    if (st != 0) layer = shiftLayerTime(layer, st).layer;
    layer = layer.set("ip", std::max(numberOr(layer["ip"], 0), preIp))
                .set("op", std::min(numberOr(layer["op"], 0), preOp));
    // Only layers without an inner parent take the container's transform. The others inherit it
    // through their parent, so folding it in here would apply it twice.
    if (!innerParent) {
      const Value& ks = layer["ks"];
      for (const char* f : {"p", "a", "s", "r"})
        if (!plainStatic(ks[f])) return std::nullopt;
      const Value& p = ks["p"]["k"];
      const Value& s = ks["s"]["k"];
      const Value& r = ks["r"]["k"];
      if (!pairOf(p) || !p.is_array() || !s.is_array() || s.size() < 2 ||
          !(isFinite(r) || (r.is_array() && !r.empty())))
        return std::nullopt;
      Value newKs = ks.set_in({"p", "k"}, mapPointList(p, *mapping))
                        .set_in({"r", "k"}, rotateValue(r, mapping->theta))
                        .set_in({"s", "k"}, scaleList(s, *mapping));
      if (preOpacity >= 0 && plainStatic(ks["o"]) && isFinite(ks["o"]["k"]))
        newKs = newKs.set_in({"o", "k"}, ks["o"]["k"].as_number() * preOpacity / 100);
      layer = layer.set("ks", std::move(newKs));
    }
    if (numberOr(layer["op"], 0) > numberOr(layer["ip"], 0)) expanded.push_back(std::move(layer));
  }
  Value updated = layers.erase(*index);
  // Adding k to the index keeps the inner order: with index 2, three layers land at 2, 3 and 4.
  for (std::size_t k = 0; k < expanded.size(); ++k)
    updated = updated.insert(*index + k, expanded[k]);
  // Only the layer list is replaced; the asset stays in `assets`, where other layers may still
  // refer to it.
  return comp.set("layers", std::move(updated));
}

// Puts a new null layer above the given layers and makes it their parent, without moving them on
// screen. Unknown ids are skipped and repeated ones count once; if none remain, nothing is
// returned.
std::optional<GroupResult> groupLayers(const Value& comp, const std::vector<LayerId>& ids,
                                       std::vector<double> anchor) {
  const Value& layers = layersOf(comp);
  std::vector<std::size_t> members;
  for (LayerId id : ids)
    if (auto index = layerIndex(layers, id);
        index && std::find(members.begin(), members.end(), *index) == members.end())
      members.push_back(*index);
  if (members.empty()) return std::nullopt;
  std::optional<LayerId> commonParent = parentOf(layers[members[0]]);
  bool hasParent = layers[members[0]].contains("parent");
  double ip = 0, op = 0;
  for (std::size_t k = 0; k < members.size(); ++k) {
    const Value& layer = layers[members[k]];
    // Layers with different parents live in different coordinate spaces, so one group could not
    // hold them unchanged. Presence of the field is compared as well, because a `parent` that is
    // not an integer reads the same as none.
    if (parentOf(layer) != commonParent || layer.contains("parent") != hasParent)
      return std::nullopt;
    double lip = numberOr(layer["ip"], 0), lop = numberOr(layer["op"], 0);
    ip = k ? std::min(ip, lip) : lip;
    op = k ? std::max(op, lop) : lop;
  }
  while (anchor.size() < 3) anchor.push_back(0);
  LayerId groupId = nextLayerId(layers);
  Value group = Value::object();
  {
    ObjectBuilder b;
    b.set("ddd", 0)
        .set("ind", static_cast<double>(groupId))
        .set("ty", 3)
        .set("nm", tr("组 {0}", {std::to_string(groupId)}));
    if (hasParent) b.set("parent", layers[members[0]]["parent"]);
    b.set("sr", 1);
    // Position and anchor are the same point and scale and rotation are neutral, so the transform
    // cancels out: with anchor (50, 50) a child at (70, 80) maps to 50 + (70 - 50), 50 + (80 -
    // 50), its old place.
    b.set("ks", Value::object({{"o", staticProp(Value(100))},
                               {"r", staticProp(Value(0))},
                               {"p", staticProp(numberList(anchor))},
                               {"a", staticProp(numberList(anchor))},
                               {"s", staticProp({100, 100, 100})}}));
    b.set("ao", 0).set("ip", ip).set("op", op).set("st", 0).set("bm", 0);
    group = b.build();
  }
  Value updated = layers;
  for (std::size_t index : members)
    updated = updated.set(index, updated[index].set("parent", static_cast<double>(groupId)));
  // members follows the order of `ids`, not of the list, so the topmost index has to be searched
  // for. Inserting comes after the parent updates because it shifts the indices.
  updated = updated.insert(*std::min_element(members.begin(), members.end()), std::move(group));
  return GroupResult{comp.set("layers", std::move(updated)), groupId};
}

// Dissolves a null layer by writing its transform into its direct children. The group itself must
// be static, but children may be animated, since mapProperty converts each key. One child that
// cannot be converted refuses the whole operation.
std::optional<Value> ungroupLayer(const Value& comp, LayerId id) {
  const Value& layers = layersOf(comp);
  auto index = layerIndex(layers, id);
  if (!index) return std::nullopt;
  const Value& group = layers[*index];
  if (layerKind(group) != kNull || !group["ks"].is_object()) return std::nullopt;
  auto mapping = staticMapping(group["ks"]);
  if (!mapping) return std::nullopt;
  std::vector<std::size_t> children;
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (i != *index && parentOf(layers[i]) == id) children.push_back(i);
  if (children.empty()) return std::nullopt;

  Value updated = layers;
  for (std::size_t i : children) {
    const Value& child = layers[i];
    const Value& ks = child["ks"];
    for (const char* f : {"p", "r", "s"})
      if (!ks[f].is_object() || !expressionFree(ks[f])) return std::nullopt;
    // Adapts a plain list function for mapProperty by refusing values that are not lists, which
    // the list helpers would otherwise return unchanged as if they had been mapped.
    auto listOnly = [](const std::function<Value(const Value&)>& f) {
      return [f](const Value& v) -> std::optional<Value> {
        if (!v.is_array()) return std::nullopt;
        return f(v);
      };
    };
    auto p =
        mapProperty(ks["p"], listOnly([&](const Value& v) { return mapPointList(v, *mapping); }),
                    [&](const Value& key) {
                      Value out = key;
                      // Tangents are offsets from the key's position, so they are turned and
                      // scaled but must not receive the group's translation.
                      for (const char* t : {"to", "ti"})
                        if (out[t].is_array()) out = out.set(t, mapVectorList(out[t], *mapping));
                      return out;
                    });
    auto r = mapProperty(ks["r"], [&](const Value& v) -> std::optional<Value> {
      if (!isFinite(v) && !v.is_array()) return std::nullopt;
      return rotateValue(v, mapping->theta);
    });
    auto s = mapProperty(ks["s"], listOnly([&](const Value& v) { return scaleList(v, *mapping); }));
    if (!p || !r || !s) return std::nullopt;
    // The child's anchor is not touched: it is given in the child's own space, which the group
    // does not affect.
    Value newChild = child.set("ks", ks.set("p", *p).set("r", *r).set("s", *s));
    // The child moves up one level, to the group's parent if it has one.
    newChild = group.contains("parent") ? newChild.set("parent", group["parent"])
                                        : newChild.erase("parent");
    updated = updated.set(i, std::move(newChild));
  }
  // The group is erased last, since removing it earlier would shift the child indices used in the
  // loop.
  return comp.set("layers", updated.erase(*index));
}

}  // namespace qm::model
