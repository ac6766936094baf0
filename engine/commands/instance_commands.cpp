// The instance's command registry: the store's families and the agent's
// commands, each registered explicitly.
#include "engine/agent/commands.h"
#include "engine/core/command.h"

namespace qm::core {

// The registry is built on the first call and kept for the rest of the process; C++ runs the
// initialisation of a local static once, even with several threads. engine::run looks here before
// it tries the stateless table, so an instance command wins if both have the same name.
const CommandRegistry& instanceCommands() {
  static const CommandRegistry registry = [] {
    // Filled as a local inside the lambda so that the finished registry can be const.
    CommandRegistry r;
    registerWorkspaceCommands(r);
    registerHistoryCommands(r);
    registerSelectionCommands(r);
    registerQueryCommands(r);
    registerLayerCommands(r);
    registerStructureCommands(r);
    registerKeyframeCommands(r);
    registerPathCommands(r);
    registerImportCommands(r);
    registerCanvasCommands(r);
    registerPersistenceCommands(r);
    registerLauncherCommands(r);
    registerTimelineCommands(r);
    registerPanelCommands(r);
    registerTimelineKeyCommands(r);
    registerEasingCommands(r);
    registerExportCommands(r);
    registerPanelContentCommands(r);
    registerPanelTextCommands(r);
    registerPanelGradientCommands(r);
    registerPanelGeometryCommands(r);
    registerPanelPaintCommands(r);
    registerPanelShapeEffectCommands(r);
    registerPanelMaskCommands(r);
    registerPanelEffectCommands(r);
    registerTextOverlayCommands(r);
    agent::registerAgentCommands(r);
    return r;
  }();
  return registry;
}

}  // namespace qm::core
