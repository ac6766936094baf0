// The catalogue of agent tools in its fixed order, and the call that runs one
// against the engine instance.
#pragma once

#include <string_view>
#include <vector>

#include "engine/agent/tool.h"

namespace qm::agent {

using ToolSet = std::vector<ToolDef>;

// Descriptor builders: the input spec is the tool's object spec.
ToolDef documentTool(std::string name, std::string description, FieldSpec input,
                     std::function<ToolOutcome(Instance&, const Value&)> run,
                     bool readOnly = false);
ToolDef platformTool(std::string name, std::string description, FieldSpec input,
                     std::function<ToolOutcome(Instance&, const Value&)> run,
                     bool readOnly = false);
ToolDef notBuiltTool(std::string name, std::string description, FieldSpec input,
                     bool readOnly = false);

// One registration function per family.
void registerGuidanceTools(ToolSet& tools);
void registerInspectionTools(ToolSet& tools);
void registerLayerTools(ToolSet& tools);
void registerKeyframeTools(ToolSet& tools);
void registerAppearanceTools(ToolSet& tools);
void registerPathTools(ToolSet& tools);
void registerMaskTools(ToolSet& tools);
void registerStructureTools(ToolSet& tools);
void registerProjectTools(ToolSet& tools);

// The names in the order the host lists them.
const std::vector<std::string_view>& catalogueOrder();
// Every tool, in catalogue order.
const std::vector<ToolDef>& catalogue();
const ToolDef* findTool(std::string_view name);

// [{name, description, inputSchema, annotations}] in catalogue order.
Value toolList();

// Runs a call: the envelope {ok: true, data} or {ok: false, error: {code,
// message}}; for a platform tool {ok: true, platform: true, input, data?}
// (the validated input, and what the engine has done of the call).
Value callTool(Instance& in, std::string_view name, const Value& input);

}  // namespace qm::agent
