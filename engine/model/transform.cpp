/*
 * Reads a layer's 2D transform from its `ks` and carries it up the parent chain, either as
 * position, anchor, scale and rotation or as a matrix. layerTransformAt is the gate for the layer
 * and for each parent that is folded in, so one unusable ancestor makes the whole result none.
 * worldTransform keeps separate values and gives up where combining them would skew, while
 * worldMatrix multiplies matrices and can hold a skew. The chain walks remember the ids they have
 * met, which ends a parent loop.
 */
#include "engine/model/transform.h"

#include <cmath>
#include <set>

#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"

namespace qm::model {

namespace {

bool nearMultipleOf180(double degrees) {
  // The remainder can land on either side of a multiple: 180 plus a tiny error leaves almost 0,
  // 180 minus it leaves almost 180, so both ends are tested.
  double r = std::fmod(std::abs(degrees), 180.0);
  return r < 1e-9 || 180.0 - r < 1e-9;
}

constexpr int kMaxDepth = 100;

}  // namespace

std::optional<LayerTransform> layerTransformAt(const Value& layer, double frame) {
  const Value& ks = layer["ks"];
  if (!ks.is_object()) return std::nullopt;
  if (truthy(layer["ddd"]) || truthy(layer["ao"])) return std::nullopt;
  if (layer.contains("sr") && !(layer["sr"].is_number() && layer["sr"].as_number() == 1))
    return std::nullopt;
  if (!isAnimatableProperty(ks["p"]) || !isEditableProperty(ks["a"]) ||
      !isEditableProperty(ks["s"]) || !isEditableProperty(ks["r"])) {
    return std::nullopt;
  }
  auto p = valueAtFrame(ks["p"], frame);
  auto a = valueAtFrame(ks["a"], frame);
  auto s = valueAtFrame(ks["s"], frame);
  auto r = valueAtFrame(ks["r"], frame);
  if (p.size() < 2 || a.size() < 2 || s.size() < 2 || r.empty()) return std::nullopt;
  LayerTransform t;
  t.position = {p[0], p[1]};
  t.anchor = {a[0], a[1]};
  // The file stores percent: 50 becomes 0.5.
  t.scale = {s[0] / 100, s[1] / 100};
  t.rotation = r[0];
  for (double v :
       {t.position.x, t.position.y, t.anchor.x, t.anchor.y, t.scale.x, t.scale.y, t.rotation}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  // A zero scale flattens the layer to a line or a point, which no inverse can undo.
  if (t.scale.x == 0 || t.scale.y == 0) return std::nullopt;
  return t;
}

std::optional<LayerTransform> combineWithParent(const LayerTransform& parent,
                                                const LayerTransform& child) {
  // Signs count, so a parent scaled (1, -1) is not uniform. Under a parent scaled (2, 1) a child
  // turned by 180 still has its axes on the parent's and the scales multiply per axis; turned by
  // 45 it would be skewed.
  bool uniform = std::abs(parent.scale.x - parent.scale.y) < 1e-9;
  if (!uniform && !nearMultipleOf180(child.rotation)) return std::nullopt;
  LayerTransform out;
  out.position = applyTransform(parent, child.position);
  out.scale = {child.scale.x * parent.scale.x, child.scale.y * parent.scale.y};
  out.anchor = child.anchor;
  out.rotation = child.rotation + parent.rotation;
  return out;
}

std::optional<LayerTransform> worldTransform(const Value& layer, double frame, const Value& layers,
                                             std::optional<LayerId> stopAncestor) {
  auto acc = layerTransformAt(layer, frame);
  if (!acc) return std::nullopt;
  std::set<LayerId> seen;
  if (auto id = layerIdOf(layer)) seen.insert(*id);
  const Value* current = &layer;
  for (int depth = 0; depth <= kMaxDepth; ++depth) {
    auto pid = parentOf(*current);
    // The stop ancestor's own transform is left out, so the result is in its space.
    if (!pid || (stopAncestor && *pid == *stopAncestor)) return acc;
    if (!seen.insert(*pid).second) return std::nullopt;
    const Value* parent = findLayer(layers, *pid);
    if (!parent || truthy((*parent)["hd"])) return std::nullopt;
    auto pt = layerTransformAt(*parent, frame);
    if (!pt) return std::nullopt;
    acc = combineWithParent(*pt, *acc);
    if (!acc) return std::nullopt;
    current = parent;
  }
  // A chain of 100 ancestors still returns from inside the loop; a longer one ends here with none.
  return std::nullopt;
}

std::optional<Matrix> worldMatrix(const Value& layer, double frame, const Value& layers,
                                  bool allowHiddenParents) {
  auto own = layerTransformAt(layer, frame);
  if (!own) return std::nullopt;
  Matrix m = transformToMatrix(*own);
  std::set<LayerId> seen;
  if (auto id = layerIdOf(layer)) seen.insert(*id);
  const Value* current = &layer;
  for (int depth = 0; depth <= kMaxDepth; ++depth) {
    auto pid = parentOf(*current);
    if (!pid) return m;
    if (!seen.insert(*pid).second) return std::nullopt;
    const Value* parent = findLayer(layers, *pid);
    if (!parent || (!allowHiddenParents && truthy((*parent)["hd"]))) return std::nullopt;
    auto pt = layerTransformAt(*parent, frame);
    if (!pt) return std::nullopt;
    m = multiplyMatrix(transformToMatrix(*pt), m);
    current = parent;
  }
  return std::nullopt;
}

std::vector<LayerId> ancestorIds(const Value& layers, const Value& layer) {
  std::vector<LayerId> out;
  std::set<LayerId> seen;
  if (auto id = layerIdOf(layer)) seen.insert(*id);
  const Value* current = &layer;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    auto pid = parentOf(*current);
    if (!pid || !seen.insert(*pid).second) break;
    // The id is listed before the lookup, so a parent id that matches no layer still appears, as
    // the last entry.
    out.push_back(*pid);
    current = findLayer(layers, *pid);
    if (!current) break;
  }
  return out;
}

}  // namespace qm::model
