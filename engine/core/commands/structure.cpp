// Structure actions: group, ungroup, split, precompose, expand, entering precompositions, nulls,
// mattes, transform fields, anchors, align and distribute.
#include "engine/core/commands/define.h"

namespace qm::core {

void registerStructureCommands(CommandRegistry&) {}

}  // namespace qm::core
