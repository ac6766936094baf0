// Moving the selection with the pointer: each step rewinds the drag to its
// start and applies the whole movement since the press, snapped to the other
// layers and the canvas and kept on one axis with Shift.
#pragma once

#include "engine/core/command.h"
#include "engine/core/instance.h"
#include "engine/model/matrix.h"

namespace qm::core {

// `delta` is the pointer's movement since the press in canvas units; `zoom`
// the displayed zoom in percent (the snap threshold is 6 screen pixels).
// Answers {delta, guides: {x?, y?}} or a refusal.
Outcome dragMoveSelection(Instance& in, model::Point delta, bool axisLock, double zoom);

// Nudges the selection by a canvas displacement (arrow keys), one undo step.
Outcome nudgeSelection(Instance& in, model::Point delta);

}  // namespace qm::core
