// Mask shapes drawn on the canvas and the image crop box.
#pragma once

#include <array>
#include <optional>

#include "engine/model/geometry.h"
#include "engine/model/masks.h"

namespace qm::model {

enum class MaskShape { Rectangle, Ellipse };

// The mask path in the layer's own space for a drag from `start` to `end` in
// canvas units; a click (under 3 units) covers the layer's whole box.
PathShape maskPathFromDrag(const LayerGeometry& g, Point start, Point end, MaskShape shape);

// Moving the crop rectangle keeps it inside the image.
CropRect moveCrop(CropRect rect, double dx, double dy);
// Dragging a crop handle moves only the edges it names, keeping each side at
// least 0.02 and inside the image.
CropRect resizeCrop(CropRect rect, std::string_view handle, double dx, double dy);
// Corner and edge midpoints in the order nw, n, ne, e, se, s, sw, w
// (fractions of the image).
std::array<Point, 8> cropHandles(const CropRect& rect);

}  // namespace qm::model
