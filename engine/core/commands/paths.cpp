// Path, mask and drawing actions.
#include "engine/core/commands/define.h"

namespace qm::core {

void registerPathCommands(CommandRegistry&) {}

}  // namespace qm::core
