#include "engine/agent/commands.h"

#include "engine/agent/catalogue.h"
#include "engine/core/commands/define.h"

namespace qm::agent {

void registerAgentCommands(core::CommandRegistry& r) {
  namespace field = core::field;
  core::query(r, "agentTools", "The agent tool catalogue in its fixed order, as the host lists it.",
              field::object({}),
              "{ name: string, description: string, inputSchema: object, annotations: object }[]",
              [](Instance&, const Value&) { return ToolOutcome::ok(toolList()); });
  core::action(
      r, "callTool",
      "Runs one agent tool call; answers its result envelope (a platform tool's validated input "
      "for the page to finish).",
      field::object({{"name", field::text("Tool name.", 256)},
                     {"input", field::optional(field::anyValue("The tool's arguments."))}}),
      "{ ok: boolean, data?: unknown, error?: { code: string, message: string }, platform?: "
      "boolean, input?: unknown }",
      [](Instance& in, const Value& input) {
        const Value* args = input.find("input");
        return ToolOutcome::ok(callTool(in, input["name"].as_string(), args ? *args : Value()));
      });
}

}  // namespace qm::agent
