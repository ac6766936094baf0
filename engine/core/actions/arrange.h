// Aligning and distributing the selected layers, and the canvas geometry of
// the selection these work from.
#pragma once

#include <string_view>

#include "engine/core/error.h"
#include "engine/core/instance.h"
#include "engine/model/geometry_selection.h"

namespace qm::core::actions {

// left, centerX, right, top, centerY or bottom; one layer aligns to the canvas.
Outcome align(Instance& in, std::string_view mode);
// horizontal or vertical; three layers at least.
Outcome distribute(Instance& in, bool horizontal);
// The selection's canvas geometry at the current frame, or null.
Value selectedGeometry(const Instance& in);

// Adds each delta to its layer's position at the frame (a key there when the
// position is animated), in one change; false, with nothing changed, when a
// layer is missing or its position cannot be edited.
bool moveLayersBy(Instance& in, const std::vector<model::LayerDelta>& deltas, double frame);

}  // namespace qm::core::actions
