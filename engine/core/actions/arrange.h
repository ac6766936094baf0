// Aligning and distributing the selected layers, and the canvas geometry of
// the selection these work from.
#pragma once

#include <string_view>

#include "engine/core/error.h"
#include "engine/core/instance.h"

namespace qm::core::actions {

// left, centerX, right, top, centerY or bottom; one layer aligns to the canvas.
Outcome align(Instance& in, std::string_view mode);
// horizontal or vertical; three layers at least.
Outcome distribute(Instance& in, bool horizontal);
// The selection's canvas geometry at the current frame, or null.
Value selectedGeometry(const Instance& in);

}  // namespace qm::core::actions
