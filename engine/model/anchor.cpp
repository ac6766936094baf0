/*
 * Moves a layer's anchor to one of nine points on its bounding box and shifts its position to
 * match, so the picture stays where it is. Bounds come from the layer's geometry or declared size,
 * the preset picks a point in them, and the new values are written back at the given frame.
 * Missing bounds or unusable transform values give nullopt, and no edit is made.
 */
#include "engine/model/anchor.h"

#include <algorithm>
#include <cmath>

#include "engine/model/geometry_selection.h"
#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"

namespace qm::model {

namespace {
// The order is a 3 by 3 grid read row by row. The index doubles as the AnchorPreset value, and
// anchorPresetPoint takes column and row from it, so entries can't be reordered alone.
constexpr std::string_view kNames[] = {"nw", "n", "ne", "w", "c", "e", "sw", "s", "se"};
}

std::optional<AnchorPreset> anchorPresetFromName(std::string_view name) {
  for (int k = 0; k < 9; ++k) {
    if (kNames[k] == name) return static_cast<AnchorPreset>(k);
  }
  return std::nullopt;
}

std::string_view anchorPresetName(AnchorPreset p) { return kNames[static_cast<int>(p)]; }

Point anchorPresetPoint(const Bounds& b, AnchorPreset p) {
  int k = static_cast<int>(p);
  // Index 5, "e", gives column 2 and row 1, so fx is 1 and fy 0.5: in a box from 0,0 to 200,100
  // the point is 200,50.
  double fx = (k % 3) / 2.0, fy = (k / 3) / 2.0;
  return {b.left + (b.right - b.left) * fx, b.top + (b.bottom - b.top) * fy};
}

std::optional<AnchorPreset> anchorPresetAt(const Bounds& b, Point p) {
  for (int k = 0; k < 9; ++k) {
    Point q = anchorPresetPoint(b, static_cast<AnchorPreset>(k));
    // The first match wins, so in a box 0.8 wide a point at the middle column, 0.4 from the left,
    // reports the left one.
    if (std::abs(q.x - p.x) <= 0.5 && std::abs(q.y - p.y) <= 0.5)
      return static_cast<AnchorPreset>(k);
  }
  return std::nullopt;
}

std::optional<Bounds> anchorBounds(const Value& view, const Value& layer, double frame) {
  const Value& layers = layersOf(view);
  GeometryScene scene = sceneOf(view);
  if (auto g = layerGeometry(layer, frame, layers, std::nullopt, scene)) {
    return Bounds{g->center.x - g->size.x / 2, g->center.y - g->size.y / 2,
                  g->center.x + g->size.x / 2, g->center.y + g->size.y / 2};
  }
  int kind = layerKind(layer);
  if (kind == kShape) {
    auto contours = shapeContours(layer["shapes"], frame);
    std::optional<Bounds> b;
    for (const Contour& c : *contours) unite(b, c.bounds);
    if (b) return b;
  }
  if (kind == kSolid) {
    double w = numberOr(layer["sw"], 0), h = numberOr(layer["sh"], 0);
    if (w > 0 && h > 0) return Bounds{0, 0, w, h};
  }
  if (kind == kPrecomp) {
    std::string ref = idText(layer["refId"]);
    for (const Value& a : scene.assets.items()) {
      if (idText(a["id"]) != ref) continue;
      double w = numberOr(a["w"], 0), h = numberOr(a["h"], 0);
      // A matching asset without a positive size doesn't end the search; a later one with the same
      // id may still supply it.
      if (w > 0 && h > 0) return Bounds{0, 0, w, h};
    }
  }
  return std::nullopt;
}

std::optional<AnchorValues> anchorPresetValues(const Value& view, const Value& layer, double frame,
                                               AnchorPreset preset) {
  const Value& ks = layer["ks"];
  if (!isAnimatableProperty(ks["p"]) || !isEditableProperty(ks["a"]) ||
      !isEditableProperty(ks["s"]) || !isEditableProperty(ks["r"])) {
    return std::nullopt;
  }
  auto p = valueAtFrame(ks["p"], frame);
  auto a = valueAtFrame(ks["a"], frame);
  auto s = valueAtFrame(ks["s"], frame);
  auto r = valueAtFrame(ks["r"], frame);
  if (p.size() < 2 || a.size() < 2 || s.size() < 2 || r.empty()) return std::nullopt;
  for (double v : {p[0], p[1], a[0], a[1], s[0], s[1], r[0]}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  if (s[0] == 0 || s[1] == 0) return std::nullopt;
  auto bounds = anchorBounds(view, layer, frame);
  if (!bounds) return std::nullopt;
  Point target = anchorPresetPoint(*bounds, preset);
  // Scale is a percentage: moving the anchor from 50 to 100 at scale 200 shifts the content by 100
  // in the parent, which position must make up after rotation.
  Point change{(target.x - a[0]) * s[0] / 100, (target.y - a[1]) * s[1] / 100};
  Point move = rotateVector(change, r[0]);
  // Starting from copies keeps any components beyond x and y.
  AnchorValues out{a, p};
  out.anchor[0] = target.x;
  out.anchor[1] = target.y;
  out.position[0] = p[0] + move.x;
  out.position[1] = p[1] + move.y;
  return out;
}

std::optional<Value> applyAnchorPreset(const Value& view, const Value& layer, double frame,
                                       AnchorPreset preset) {
  auto values = anchorPresetValues(view, layer, frame, preset);
  if (!values) return std::nullopt;
  // Indexing is covered by anchorPresetValues, which has already refused anchors with fewer than
  // two components.
  auto before = valueAtFrame(layer["ks"]["a"], frame);
  double moved =
      std::max(std::abs(values->anchor[0] - before[0]), std::abs(values->anchor[1] - before[1]));
  if (moved < 1e-6) return layer;
  Value ks = layer["ks"];
  ks = ks.set("a", setValueAtFrame(ks["a"], frame, values->anchor));
  ks = ks.set("p", setValueAtFrame(ks["p"], frame, values->position));
  return layer.set("ks", ks);
}

}  // namespace qm::model
