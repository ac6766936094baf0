// Shape groups and path items inside complex shape layers on the canvas: which one a
// double-click selects (one nesting level per double-click, a path item going into node
// editing), the selected group's box on the canvas, and dragging the selected group, which
// moves its own transform's position.
#pragma once

#include <optional>
#include <string>

#include "engine/core/command.h"
#include "engine/core/instance.h"
#include "engine/model/matrix.h"

namespace qm::core {

// A double-click on shape layer `id` at a canvas point: outside the selected group, the
// outermost group there is selected; inside it, the next group down, or the path item
// there goes into node editing. Answers {kind: "shapeGroup" | "path" | "none", layerId}.
Outcome doubleClickShapeParts(Instance& in, LayerId id, model::Point p);

// The selected shape group's layer-space box as four canvas corners, or null.
Value shapeGroupOnCanvas(const Instance& in);
// Whether a canvas point lands inside the selected shape group's outlines.
bool pointInSelectedShapeGroup(const Instance& in, model::Point p);

// The property path of the position of the group at `groupPath` (a list of indices) in a
// shape layer, when it has a transform with a plain two-number position.
std::optional<std::string> shapeGroupPositionPath(const Value& layer, const Value& groupPath);

// Moves the selected shape group by a canvas displacement since the press (seen in the
// space its transform lives in), during a canvas drag.
Outcome dragShapeGroup(Instance& in, model::Point delta);

}  // namespace qm::core
