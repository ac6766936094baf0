// SVG paste: the page's parsed tree becomes layers on top of the composition in one
// commit, selected, with the paste notice (and the partial-import warning).
#pragma once

#include <string>

#include "engine/core/error.h"
#include "engine/core/instance.h"

namespace qm::core {

// `token` null: no asynchronous step came before. A stale token drops the paste
// silently (nothing changes, no layers).
Outcome pasteSvg(Instance& in, const Value& token, const Value& tree, const std::string& name);

// The document an SVG makes on its own (for opening one as a new project).
Outcome svgProject(const Value& tree, const std::string& name);

}  // namespace qm::core
