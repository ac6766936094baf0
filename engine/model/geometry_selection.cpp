/*
 * Works out the joint box of several layers at one frame, and the moves that align or spread them.
 * Repeated ids count once, and a layer that fails a check empties the whole answer, so callers
 * never get a partial result. Alignment and distribution share one gathering step and return
 * deltas without changing the view. The selection box is built from layer corners but alignment
 * uses alignment bounds, so the two can differ.
 */
#include "engine/model/geometry_selection.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/model/property_path.h"
#include "engine/model/transform.h"

namespace qm::model {

GeometryScene sceneOf(const Value& view) {
  GeometryScene s;
  s.assets = view["assets"];
  s.fps = numberOr(view["fr"], 60);
  return s;
}

std::optional<SelectionGeometry> selectionGeometry(const Value& view,
                                                   const std::vector<LayerId>& ids, double frame) {
  const Value& layers = layersOf(view);
  // Filled before the loop so that an ancestor is found even when it comes later in ids than its
  // descendant.
  std::set<LayerId> selected(ids.begin(), ids.end());
  GeometryScene scene = sceneOf(view);
  SelectionGeometry out;
  std::optional<Bounds> box;
  std::set<LayerId> done;
  for (LayerId id : ids) {
    if (!done.insert(id).second) continue;
    const Value* layer = findLayer(layers, id);
    if (!layer) return std::nullopt;
    bool ancestorSelected = false;
    // A layer below a selected ancestor is left out before the lock and property checks, so a
    // locked child does not block the selection of its parent.
    for (LayerId a : ancestorIds(layers, *layer))
      ancestorSelected = ancestorSelected || selected.count(a);
    if (ancestorSelected) continue;
    if (truthy((*layer)["locked"])) return std::nullopt;
    const Value& ks = (*layer)["ks"];
    if (!isAnimatableProperty(ks["p"]) || !isEditableProperty(ks["s"]) ||
        !isEditableProperty(ks["r"])) {
      return std::nullopt;
    }
    if (auto pid = parentOf(*layer)) {
      const Value* parent = findLayer(layers, *pid);
      if (!parent || !worldTransform(*parent, frame, layers)) return std::nullopt;
    }
    auto g = canvasGeometry(*layer, frame, layers, std::nullopt, scene);
    if (!g) return std::nullopt;
    // Uniting corners instead of sizes gives a rotated layer its full extent in the box.
    for (Point p : geometryCorners(*g)) unite(box, p);
    out.layers.push_back({id, std::move(*g)});
  }
  // The box is unset when ids is empty. One flat side is enough to refuse: a lone horizontal line
  // of height 0 gives no selection geometry.
  if (!box || box->width() < 1e-9 || box->height() < 1e-9) return std::nullopt;
  // The transform stays at its default, so center and size are read directly as canvas units.
  out.combined.type = GeometryType::Rect;
  out.combined.center = {(box->left + box->right) / 2, (box->top + box->bottom) / 2};
  out.combined.size = {box->width(), box->height()};
  return out;
}

// Names match exactly, including case; "centerx" gives none.
std::optional<AlignMode> alignModeFromName(std::string_view name) {
  if (name == "left") return AlignMode::Left;
  if (name == "centerX") return AlignMode::CenterX;
  if (name == "right") return AlignMode::Right;
  if (name == "top") return AlignMode::Top;
  if (name == "centerY") return AlignMode::CenterY;
  if (name == "bottom") return AlignMode::Bottom;
  return std::nullopt;
}

namespace {

struct Boxed {
  LayerId id;
  Bounds bounds;
};

// Stricter than selectionGeometry: a layer with a parent or a text layer refuses the whole
// request. Because repeats are dropped here, the size of the result counts distinct layers, and
// the callers rely on that to choose their reference or require three. A returned list is never
// empty.
std::optional<std::vector<Boxed>> alignable(const Value& view, const std::vector<LayerId>& ids,
                                            double frame) {
  const Value& layers = layersOf(view);
  GeometryScene scene = sceneOf(view);
  std::vector<Boxed> out;
  std::set<LayerId> seen;
  for (LayerId id : ids) {
    if (!seen.insert(id).second) continue;
    const Value* layer = findLayer(layers, id);
    if (!layer || truthy((*layer)["locked"]) || parentOf(*layer) || layerKind(*layer) == kText)
      return std::nullopt;
    auto g = canvasGeometry(*layer, frame, layers, std::nullopt, scene);
    if (!g) return std::nullopt;
    auto b = alignmentBounds(*g);
    if (!b) return std::nullopt;
    out.push_back({id, *b});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<LayerDelta>> alignDeltas(const Value& view,
                                                   const std::vector<LayerId>& ids, double frame,
                                                   AlignMode mode) {
  auto boxes = alignable(view, ids, frame);
  if (!boxes) return std::nullopt;
  // A single layer is measured against the canvas. With more than one, the union replaces it, and
  // u is certain to be set because the loop has run at least twice.
  Bounds ref{0, 0, numberOr(view["w"], 0), numberOr(view["h"], 0)};
  if (boxes->size() > 1) {
    std::optional<Bounds> u;
    for (const auto& b : *boxes) unite(u, b.bounds);
    ref = *u;
  }
  std::vector<LayerDelta> out;
  for (const auto& [id, b] : *boxes) {
    LayerDelta d{id, 0, 0};
    switch (mode) {
      case AlignMode::Left:
        d.dx = ref.left - b.left;
        break;
      case AlignMode::CenterX:
        // Half the difference of the edge sums is the distance between centres. On a canvas 800
        // wide, a layer from 100 to 300 gets (0 + 800 - 100 - 300) / 2 = 200, which moves its
        // centre from 200 to 400.
        d.dx = (ref.left + ref.right - b.left - b.right) / 2;
        break;
      case AlignMode::Right:
        d.dx = ref.right - b.right;
        break;
      case AlignMode::Top:
        d.dy = ref.top - b.top;
        break;
      case AlignMode::CenterY:
        d.dy = (ref.top + ref.bottom - b.top - b.bottom) / 2;
        break;
      case AlignMode::Bottom:
        d.dy = ref.bottom - b.bottom;
        break;
    }
    out.push_back(d);
  }
  return out;
}

std::optional<std::vector<LayerDelta>> distributeDeltas(const Value& view,
                                                        const std::vector<LayerId>& ids,
                                                        double frame, bool horizontal) {
  auto boxes = alignable(view, ids, frame);
  if (!boxes || boxes->size() < 3) return std::nullopt;
  auto nearEdge = [&](const Bounds& b) { return horizontal ? b.left : b.top; };
  auto farEdge = [&](const Bounds& b) { return horizontal ? b.right : b.bottom; };
  // The walk below needs the layers in order along the axis. Ties keep the order of ids, and the
  // deltas come back in this sorted order, so callers must match them by id.
  std::stable_sort(boxes->begin(), boxes->end(), [&](const Boxed& a, const Boxed& b) {
    return nearEdge(a.bounds) < nearEdge(b.bounds);
  });
  double sizes = 0;
  for (const auto& b : *boxes) sizes += farEdge(b.bounds) - nearEdge(b.bounds);
  double first = nearEdge(boxes->front().bounds);
  // Layers at 0 to 10, 20 to 50 and 90 to 100 have sizes adding up to 50 in a span of 100, so the
  // gap is 25 and they start at 0, 35 and 90. The first and last layers keep their places, apart
  // from rounding. When the sizes exceed the span the gap is negative and the layers overlap
  // evenly.
  double gap =
      (farEdge(boxes->back().bounds) - first - sizes) / static_cast<double>(boxes->size() - 1);
  std::vector<LayerDelta> out;
  double pos = first;
  for (const auto& [id, b] : *boxes) {
    double delta = pos - nearEdge(b);
    out.push_back(horizontal ? LayerDelta{id, delta, 0} : LayerDelta{id, 0, delta});
    pos += farEdge(b) - nearEdge(b) + gap;
  }
  return out;
}

}  // namespace qm::model
