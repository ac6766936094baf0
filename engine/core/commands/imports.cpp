// Import actions: images, SVG paste, and the clipboard-event procedure.
#include "engine/core/commands/define.h"

namespace qm::core {

void registerImportCommands(CommandRegistry&) {}

}  // namespace qm::core
