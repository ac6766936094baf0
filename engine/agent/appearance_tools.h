// The runs of the shape appearance tools (geometry, group transforms, paints,
// gradients, text style, precomposition time, shape effects). Each makes one
// layer edit, so one undo step, and answers from the state right after it.
#pragma once

#include "engine/agent/tool.h"

namespace qm::agent {

ToolOutcome setShapeGeometry(Instance& in, const Value& input);
ToolOutcome setShapeGroupTransform(Instance& in, const Value& input);
ToolOutcome setShapePaint(Instance& in, const Value& input);
ToolOutcome setLayerGradient(Instance& in, const Value& input);
ToolOutcome setTextStyle(Instance& in, const Value& input);
ToolOutcome setPrecompTime(Instance& in, const Value& input);
ToolOutcome addShapeEffect(Instance& in, const Value& input);
ToolOutcome updateShapeEffect(Instance& in, const Value& input);
ToolOutcome removeShapeEffect(Instance& in, const Value& input);

}  // namespace qm::agent
