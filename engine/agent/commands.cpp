/*
 * Exposes the agent tools as instance commands: listing the catalogue, running one call and
 * describing an image layer. Each handler unpacks its input and passes the work to a function
 * elsewhere in the agent code, so no tool logic lives here.
 */
#include "engine/agent/commands.h"

#include "engine/agent/catalogue.h"
#include "engine/agent/image_layer_edit.h"
#include "engine/core/commands/define.h"

namespace qm::agent {

void registerAgentCommands(core::CommandRegistry& r) {
  namespace field = core::field;
  core::query(r, "agentTools", "The agent tool catalogue in its fixed order, as the host lists it.",
              field::object({}),
              "{ name: string, description: string, inputSchema: object, annotations: object }[]",
              [](Instance&, const Value&) { return ToolOutcome::ok(toolList()); });
  // The command itself succeeds even when the tool fails: the failure is inside the returned
  // envelope, so callers must check its `ok` field.
  core::action(
      r, "callTool",
      "Runs one agent tool call; answers its result envelope (a platform tool's validated input "
      "for the page to finish).",
      field::object({{"name", field::text("Tool name.", 256)},
                     {"input", field::optional(field::anyValue("The tool's arguments."))}}),
      "{ ok: boolean, data?: unknown, error?: { code: string, message: string }, platform?: "
      "boolean, input?: unknown }",
      [](Instance& in, const Value& input) {
        // Left-out arguments are passed on as a null value, which callTool replaces with an empty
        // object.
        const Value* args = input.find("input");
        return ToolOutcome::ok(callTool(in, input["name"].as_string(), args ? *args : Value()));
      });
  core::query(r, "agentImageResult",
              "What the image tools answer for an image layer of the current composition: the "
              "scope, the layer id and its image (asset, size, crop).",
              field::object({{"layerId", field::layerId()}}),
              "{ projectId: string, compPath: string[], layerId: number, assetId: string, width: "
              "number | null, height: number | null, crop: unknown }",
              [](Instance& in, const Value& input) {
                // Also wrapped as a success; the handler does no check of its own on the layer id.
                return ToolOutcome::ok(imageLayerResult(in, input["layerId"].as_number()));
              });
}

}  // namespace qm::agent
