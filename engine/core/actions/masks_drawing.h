// Drawing on the canvas: masks dragged over a layer, pen paths that become
// path layers, and the image crop box.
#pragma once

#include <optional>
#include <string>

#include "engine/core/error.h"
#include "engine/core/instance.h"
#include "engine/model/bezier.h"
#include "engine/model/masks.h"

namespace qm::core {

// "rectangle" or "ellipse".
Outcome beginMask(Instance& in, const std::string& shape);
// The drag from start to end in canvas units (a click covers the layer's box).
Outcome finishMask(Instance& in, model::Point start, model::Point end, bool subtract);
Outcome cancelMask(Instance& in);
// The path in the layer's space that finishMask would add for this drag, to
// show while the mask is being drawn; null when no mask is drawn or the layer
// cannot take it.
Value maskDragPath(const Instance& in, model::Point start, model::Point end);

Outcome startDrawing(Instance& in);
Outcome setDraftPath(Instance& in, const model::PathShape& path);
// The path (canvas units) becomes a path layer; without one, the draft does.
Outcome finishDrawing(Instance& in, bool closed, const std::optional<model::PathShape>& path);
Outcome cancelDrawing(Instance& in);

Outcome beginImageCrop(Instance& in, std::optional<LayerId> id);
Outcome finishImageCrop(Instance& in, std::optional<LayerId> id, model::CropRect rect);
Outcome cancelImageCrop(Instance& in);
// The whole image on the canvas while it is cropped: {layerId, corners: [nw, ne, se, sw]},
// or null without an image layer.
Value cropFrame(const Instance& in, std::optional<LayerId> id);
// The crop rectangle after dragging its inside ("move") or a handle by a canvas
// displacement, seen in the image's own space; null without an image layer.
Value cropDrag(const Instance& in, std::optional<LayerId> id, const model::CropRect& rect,
               std::string_view handle, model::Point delta);

}  // namespace qm::core
