// The instance commands through which the page reaches the agent tools.
#pragma once

namespace qm::core {
class CommandRegistry;
}

namespace qm::agent {

// `agentTools` (the tool list the relay registers) and `callTool` (one call).
void registerAgentCommands(core::CommandRegistry& registry);

}  // namespace qm::agent
