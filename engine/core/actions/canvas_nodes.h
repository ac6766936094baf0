// Node editing on the canvas: the edited path mapped onto the canvas for the
// overlay, what a press in path mode lands on, node selection, and node,
// handle and segment drags (each step from the drag's start, so one drag is
// one undo step).
#pragma once

#include <string_view>
#include <vector>

#include "engine/core/command.h"
#include "engine/core/instance.h"
#include "engine/model/matrix.h"

namespace qm::core {

// {layerId, closed, nodes: [{x, y, in: {x, y}, out: {x, y}}]} in canvas
// units (handles as points), or null when no path is edited.
Value editedPathOnCanvas(const Instance& in);

// What a press at a canvas point hits: {kind: node | in | out | segment,
// index, t?} or null. `pixel` is one screen pixel in canvas units: nodes and
// handles are hit within 7 pixels, segments within 8.
Value pathTargetAt(const Instance& in, model::Point p, double pixel);

// The node tool on the selected layer: a layer with an editable path goes into
// node editing; a simple rectangle or ellipse is converted to a path first;
// polygons, stars, images and other structures are refused with their notice.
Outcome startNodeEditing(Instance& in);

Outcome selectPathPoints(Instance& in, const std::vector<int>& indices);
// A marquee in path mode: selects the nodes of the edited path inside the canvas
// rectangle (added to the selected ones when additive).
Outcome marqueeSelectPoints(Instance& in, model::Point a, model::Point b, bool additive);

// kind: vertices (the selected nodes move by delta), handle (the `side`
// handle of node `index` follows the pointer with the handle mode), bend (the
// curve point at t of segment `index` follows), pull (node `index`'s out
// handle, or in handle for the last node of an open path, follows the
// pointer, mirrored). `delta` is canvas units since the press.
Outcome dragPathPart(Instance& in, std::string_view kind, std::size_t index, std::string_view side,
                     double t, model::Point delta);

}  // namespace qm::core
