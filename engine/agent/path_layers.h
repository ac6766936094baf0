// add_pen_path and add_pencil_stroke: a new shape layer holding one path
// drawn in composition pixels, with its paint and timing fields applied.
#pragma once

#include <optional>
#include <vector>

#include "engine/agent/tool.h"
#include "engine/model/bezier.h"

namespace qm::agent {

ToolOutcome addPenPath(Instance& in, const Value& input);
ToolOutcome addPencilStroke(Instance& in, const Value& input);

// The points a pencil stroke keeps of its samples: the first, the last, and
// every one at least 2 pixels from the last point kept (so a slow, densely
// sampled stroke keeps its shape), at most 2000 in all.
std::vector<model::Point> thinPencilSamples(const std::vector<model::Point>& samples);

}  // namespace qm::agent
