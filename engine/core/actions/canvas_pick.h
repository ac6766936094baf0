// What a click or a marquee on the canvas selects: the layers under a point
// by the picking rules, the null groups a click selects first, and the layers
// a marquee touches.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/command.h"
#include "engine/core/instance.h"
#include "engine/model/matrix.h"

namespace qm::core {

// Every pickable layer under the canvas point, topmost first: visible in its
// time range, unlocked, not a null, not a matte source (unless primary), hit
// by its geometry or outlines within `tolerance` canvas units, and for a
// matted layer only where its matte source is hit too.
std::vector<LayerId> layersAt(const Instance& in, model::Point p, double tolerance);

// What selecting `hit` selects: the outermost null group around it not yet
// entered, else the layer itself.
LayerId clickTarget(const Instance& in, LayerId hit);

// A click with the select tool: the topmost layer under the point (or its
// group, or its matte group) becomes the selection, is toggled with
// `additive`, or with `keepMulti` (a right-click) stays in a multi-selection
// it belongs to. Empty canvas clears the selection unless additive.
Outcome canvasClick(Instance& in, model::Point p, bool additive, bool keepMulti);

// The layers whose canvas bounds meet the rectangle; a marquee under 3 canvas
// units is a click on empty canvas.
Outcome marqueeSelect(Instance& in, model::Point a, model::Point b, bool additive);

// Double-click on a layer inside null groups: enters the next group on the
// way to it. Answers the entered group or null.
Outcome enterGroupAt(Instance& in, model::Point p);
// A double-click with the select tool: enters the next null group around the
// layer there, enters a precomposition, starts node editing of a layer with a
// single path, selects a shape group or path item of another shape layer, or
// for a text layer answers {edit: "text"} so the page opens its
// in-place editor. Answers {kind, layerId?}.
Outcome canvasDoubleClick(Instance& in, model::Point p);

// Escape inside a group: leaves the innermost entered group.
Outcome leaveGroup(Instance& in);

}  // namespace qm::core
