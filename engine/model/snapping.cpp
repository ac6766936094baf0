/*
 * Turns a raw drag offset into one that lands the moving box on a nearby line, and reports the
 * line that was hit. snapCandidates gathers the lines and snapMove tests the box's two edges and
 * centre against them, each axis on its own. The lines depend on the view and the frame but not on
 * the offset, so one set can serve a whole drag; the overload that takes a view gathers them again
 * on each call.
 */
#include "engine/model/snapping.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/model/geometry_selection.h"
#include "engine/model/transform.h"

namespace qm::model {

// Zoom 200 gives 3 canvas units and zoom 50 gives 12. The 0.1 floor stops the growth at 60 units
// for zooms of 10 and below and keeps a zero zoom from dividing by zero.
double snapThreshold(double zoom) { return 6 / std::max(0.1, zoom / 100); }

SnapLines snapCandidates(const Value& view, const std::vector<LayerId>& moving, double frame) {
  const Value& layers = layersOf(view);
  double w = numberOr(view["w"], 0), h = numberOr(view["h"], 0);
  SnapLines lines{{0, w / 2, w}, {0, h / 2, h}};
  std::set<LayerId> excluded;
  for (LayerId id : moving) {
    const Value* layer = findLayer(layers, id);
    if (!layer) continue;
    for (LayerId a : ancestorIds(layers, *layer)) excluded.insert(a);
    for (LayerId d : layerWithDescendants(view, id)) excluded.insert(d);
    excluded.insert(id);
  }
  GeometryScene scene = sceneOf(view);
  for (const Value& layer : layers.items()) {
    auto id = layerIdOf(layer);
    if (!id || excluded.count(*id)) continue;
    auto g = canvasGeometry(layer, frame, layers, std::nullopt, scene);
    if (!g) continue;
    Bounds b = geometryBounds(*g);
    lines.x.insert(lines.x.end(), {b.left, (b.left + b.right) / 2, b.right});
    lines.y.insert(lines.y.end(), {b.top, (b.top + b.bottom) / 2, b.bottom});
  }
  return lines;
}

namespace {

// The correction that brings one of the three probes onto a line, or none.
std::optional<std::pair<double, double>> nearest(const std::vector<double>& lines,
                                                 const double probes[3], double threshold) {
  // A distance equal to the threshold still counts. The strict < below keeps the first of equal
  // hits, so the left or top edge wins over the centre, and the centre over the far edge.
  std::optional<std::pair<double, double>> best;  // correction, line
  double bestDistance = INFINITY;
  for (int k = 0; k < 3; ++k) {
    for (double line : lines) {
      double diff = line - probes[k];
      if (std::abs(diff) <= threshold && std::abs(diff) < bestDistance) {
        bestDistance = std::abs(diff);
        best = {diff, line};
      }
    }
  }
  return best;
}

}  // namespace

SnapResult snapMove(const SnapLines& lines, const Bounds& box, Point delta, double zoom,
                    Axis axis) {
  SnapResult out{delta, std::nullopt, std::nullopt};
  double threshold = snapThreshold(zoom);
  if (axis != Axis::Y) {
    double probes[3] = {box.left + delta.x, (box.left + box.right) / 2 + delta.x,
                        box.right + delta.x};
    if (auto hit = nearest(lines.x, probes, threshold)) {
      out.delta.x += hit->first;
      out.guideX = hit->second;
    }
  }
  // Under an X lock delta.y passes through unchanged; applyAxisLock is what zeroes it.
  if (axis != Axis::X) {
    double probes[3] = {box.top + delta.y, (box.top + box.bottom) / 2 + delta.y,
                        box.bottom + delta.y};
    if (auto hit = nearest(lines.y, probes, threshold)) {
      out.delta.y += hit->first;
      out.guideY = hit->second;
    }
  }
  return out;
}

SnapResult snapMove(const Value& view, const std::vector<LayerId>& moving, const Bounds& movingBox,
                    Point delta, double frame, double zoom, Axis axis) {
  return snapMove(snapCandidates(view, moving, frame), movingBox, delta, zoom, axis);
}

Axis axisLockFor(Point first) { return std::abs(first.y) > std::abs(first.x) ? Axis::Y : Axis::X; }

Point applyAxisLock(Point delta, Axis axis) {
  if (axis == Axis::X) return {delta.x, 0};
  if (axis == Axis::Y) return {0, delta.y};
  return delta;
}

}  // namespace qm::model
