// The engine's part of the project tools: the workspace checks, the project
// list, and what new, open, close and cloud save need decided before the page
// creates, reads or uploads anything.
#pragma once

#include "engine/agent/tool.h"

namespace qm::agent {

// Workspace access: with `busy`, a dialog, an editor that is not idle or a
// running cloud save refuses; without a launcher an editor must be ready.
std::optional<Error> workspaceAccess(const Instance& in, bool busy);

ToolOutcome listProjects(Instance& in, const Value& input);
// {name?, width, height, fps, totalFrames}: the new document's settings.
ToolOutcome newAnimationPart(Instance& in, const Value& input);
// {open}: whether the local project is an open tab (else it is a kept one).
ToolOutcome openProjectPart(Instance& in, const Value& input);
ToolOutcome closeProjectPart(Instance& in, const Value& input);
// {name, cloud}: the document's name and cloud link as the save decides on them.
ToolOutcome saveProjectPart(Instance& in, const Value& input);

}  // namespace qm::agent
