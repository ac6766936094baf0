// The page commands of the agent server and the editor bridge: mcp_status, set_mcp_enabled,
// mcp_probe (the dialog's connection test), register_editor, finish_editor_call and
// unregister_editor.
#pragma once

#include "main/commands.h"
#include "mcp/desktop_mcp.h"

namespace qm::mcp {

// Registers the six commands. `mcp` must outlive the registry's use. Argument errors and the
// main-window rule are the registry's; a malformed `tools` or `result` is an argument error and
// changes nothing.
void register_agent_commands(CommandRegistry& registry, const DesktopMcp& mcp);

}  // namespace qm::mcp
