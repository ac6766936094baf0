// Moving the selection with the pointer: each step rewinds the drag to its
// start and applies the whole movement since the press, snapped to the other
// layers and the canvas and kept on one axis with Shift.
#pragma once

#include <string_view>

#include "engine/core/command.h"
#include "engine/core/instance.h"
#include "engine/model/matrix.h"

namespace qm::core {

// `delta` is the pointer's movement since the press in canvas units; `zoom`
// the displayed zoom in percent (the snap threshold is 6 screen pixels).
// Answers {delta, guides: {x?, y?}} or a refusal.
Outcome dragMoveSelection(Instance& in, model::Point delta, bool axisLock, double zoom);

// During a drag on a box handle: the selection resized by the movement since
// the press (proportional with Shift or when every selected layer is
// scale-linked, about the centre with Alt).
Outcome dragResizeSelection(Instance& in, std::string_view handle, model::Point delta, bool uniform,
                            bool fromCentre);
// During a drag on the rotation handle: turned about `centre` from the press
// to the pointer (15 degree steps with Shift).
Outcome dragRotateSelection(Instance& in, model::Point centre, model::Point start,
                            model::Point current, bool snap);

// Nudges the selection by a canvas displacement (arrow keys), one undo step.
Outcome nudgeSelection(Instance& in, model::Point delta);

}  // namespace qm::core
