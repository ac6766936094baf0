// The path editing tools: update_path_nodes, bend_path_segment,
// convert_shape_to_path and edit_path_topology. Each runs on validated input
// and makes its change as one edit of the layer.
#pragma once

#include "engine/agent/tool.h"

namespace qm::agent {

ToolOutcome updatePathNodes(Instance& in, const Value& input);
ToolOutcome bendPathSegment(Instance& in, const Value& input);
ToolOutcome convertShapeToPath(Instance& in, const Value& input);
ToolOutcome editPathTopology(Instance& in, const Value& input);

}  // namespace qm::agent
