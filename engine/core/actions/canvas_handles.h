// The canvas handles beside the selection box: the primary layer's anchor point and the
// start and end points of its gradient fill and stroke and of its trim paths, where they are on the
// canvas and what dragging one does (applied from the drag's start, like every canvas drag).
#pragma once

#include <string_view>

#include "engine/core/command.h"
#include "engine/core/instance.h"
#include "engine/model/matrix.h"

namespace qm::core {

// {anchor: {x, y} | null, gradients: [{paint, which, x, y}], trims: [{which, x, y}]} in
// canvas units.
Value canvasHandles(const Instance& in);
// Moves a gradient point by a canvas displacement (in the paint's own space).
Outcome dragGradientPoint(Instance& in, std::string_view paint, std::string_view which,
                          model::Point delta);
// Sets the trim start or end to the outline point nearest to a canvas point.
Outcome dragTrimPoint(Instance& in, std::string_view which, model::Point at);
// Moves the anchor by a canvas displacement; the position follows so the layer stays put.
Outcome dragAnchor(Instance& in, model::Point delta);

}  // namespace qm::core
