// Dragging the selection box's handles: resizing about a pivot, rotating,
// the resize cursors, and the drawing constraints of the shape tools.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/geometry.h"

namespace qm::model {

enum class Handle { N, S, E, W, NE, NW, SE, SW };
std::optional<Handle> handleFromName(std::string_view name);
// -1, 0 or 1 per axis: where the handle sits on the box.
Point handleDirection(Handle h);

struct ResizeResult {
  Point position;
  Point scale;  // fractions
  Point ratio;  // what the scale was multiplied by
};
// One layer: the drag (canvas units) scales the box so that the pivot (the
// opposite edge or corner, or the centre) stays on its canvas point.
ResizeResult resizeFromHandle(const LayerGeometry& g, Handle handle, Point drag, bool uniform,
                              bool fromCentre);

// Several layers around the combined box's pivot.
struct ResizeTarget {
  LayerId id = 0;
  LayerTransform transform;  // the layer's own values (position in its parent's space)
  std::optional<LayerTransform> parentWorld;  // none for a root layer
  bool isNull = false;
};
struct ResizedLayer {
  LayerId id = 0;
  Point position;
  Point scale;
};
struct MultiResize {
  std::vector<ResizedLayer> layers;
  std::string refusal;  // catalogue source string when refused
};
inline constexpr const char* kNonUniformMultiRefusal =
    "Rotating layers or groups with non-uniform scale is not supported for multi-selection; hold "
    "Shift for uniform "
    "scale";
MultiResize resizeSelection(const LayerGeometry& combined, const std::vector<ResizeTarget>& targets,
                            Handle handle, Point drag, bool uniform, bool fromCentre);

// The angle after dragging from `start` to `current` around `centre`; Shift
// snaps to multiples of 15 degrees.
double rotationFromDrag(Point centre, Point start, Point current, double startRotation, bool snap);
struct RotateTarget {
  LayerId id = 0;
  LayerTransform transform;
  std::optional<LayerTransform> parentWorld;
};
struct RotatedLayer {
  LayerId id = 0;
  Point position;
  double rotation = 0;
};
struct MultiRotate {
  std::vector<RotatedLayer> layers;
  double delta = 0;
  std::string refusal;
};
inline constexpr const char* kRotationRefusal =
    "Rotation is not supported when the parent has non-uniform scale or is mirrored";
MultiRotate rotateSelection(Point centre, const std::vector<RotateTarget>& targets, Point start,
                            Point current, bool snap);

// ew-resize, nwse-resize, ns-resize or nesw-resize.
std::string resizeCursor(Handle handle, const LayerTransform& t);

// The box a shape tool draws from a press and the current point: none for a
// drag under 3 units on both axes; Shift squares it, Alt centres it on the press.
std::optional<Bounds> drawBox(Point press, Point current, bool square, bool fromCentre);

}  // namespace qm::model
