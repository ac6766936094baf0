// Keyframe actions and the key clipboard.
#include "engine/core/commands/define.h"

namespace qm::core {

void registerKeyframeCommands(CommandRegistry&) {}

}  // namespace qm::core
