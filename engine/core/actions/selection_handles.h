// Dragging the handles of the selection box on the canvas: resizing and
// rotating every selected layer about the combined box at the current frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/error.h"
#include "engine/core/instance.h"
#include "engine/model/matrix.h"

namespace qm::core::actions {

// Scales the selection by a handle drag of `drag` canvas units (uniform with
// Shift, about the centre with Alt); positions scale about the pivot.
Outcome resizeSelectedLayers(Instance& in, std::string_view handle, model::Point drag, bool uniform,
                             bool fromCentre, const std::optional<std::string>& mergeKey);

// Turns the selection about `centre` by the angle from `start` to `current`
// (snapped to 15 degrees with Shift).
Outcome rotateSelectedLayers(Instance& in, model::Point centre, model::Point start,
                             model::Point current, bool snap,
                             const std::optional<std::string>& mergeKey);

}  // namespace qm::core::actions
