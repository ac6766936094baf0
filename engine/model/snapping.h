// Snapping a canvas move to the canvas edges and centre and to other layers,
// and the axis lock of Shift-moves.
#pragma once

#include <optional>
#include <vector>

#include "engine/model/geometry.h"

namespace qm::model {

// 6 screen pixels in canvas units at the zoom (percent).
double snapThreshold(double zoom);

// Lines computed once when a drag starts: canvas 0, w/2, w (and the same for
// y) plus the edges and centres of every layer that is not moving, not an
// ancestor and not a descendant of a moving layer.
struct SnapLines {
  std::vector<double> x;
  std::vector<double> y;
};
SnapLines snapCandidates(const Value& view, const std::vector<LayerId>& moving, double frame);

enum class Axis { None, X, Y };
struct SnapResult {
  Point delta;
  std::optional<double> guideX;
  std::optional<double> guideY;
};
// The raw delta corrected so the moving box's nearest edge or centre lands on
// a line within the threshold; a locked axis is not snapped on the other one.
SnapResult snapMove(const SnapLines& lines, const Bounds& movingBox, Point delta, double zoom,
                    Axis axis = Axis::None);
// The same with the lines computed from the view.
SnapResult snapMove(const Value& view, const std::vector<LayerId>& moving, const Bounds& movingBox,
                    Point delta, double frame, double zoom, Axis axis = Axis::None);

// The axis a Shift-move keeps: the larger displacement of the first movement
// (x on a tie).
Axis axisLockFor(Point firstMovement);
Point applyAxisLock(Point delta, Axis axis);

}  // namespace qm::model
