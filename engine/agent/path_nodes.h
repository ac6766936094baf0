// get_path_nodes: the Bézier paths of a layer, or the vertices of one shape
// or mask path at a frame, in local or composition coordinates.
#pragma once

#include "engine/agent/tool.h"

namespace qm::agent {

// Runs on validated input whose editor and layer have been checked.
ToolOutcome readPathNodes(const Instance& in, const Value& layer, const Value& input, double frame);

}  // namespace qm::agent
