// The engine's part of the import tools: the target checks and the payload
// checks that come before the page reads, decodes or converts a file.
#pragma once

#include "engine/agent/tool.h"

namespace qm::agent {

// {mediaType, x, y}: the image's type and where its centre goes.
ToolOutcome addImagePart(Instance& in, const Value& input);
// {mediaType}.
ToolOutcome replaceImagePart(Instance& in, const Value& input);
ToolOutcome importSvgPart(Instance& in, const Value& input);
// {fileName, type, editor}: the trimmed name, the file type to make, and
// whether an editor (rather than the launcher) receives the projects.
ToolOutcome importAnimationPart(Instance& in, const Value& input);

}  // namespace qm::agent
