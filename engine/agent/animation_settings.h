// The root animation's settings as update_animation changes them: name,
// canvas size, frame rate and length in one undo step, and the editor's
// canvas background beside it.
#pragma once

#include "engine/agent/tool.h"

namespace qm::agent {

ToolOutcome updateAnimation(Instance& in, const Value& input);

}  // namespace qm::agent
