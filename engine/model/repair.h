// Repair of a loaded document: every document that enters the editor passes
// through here after it has been accepted.
#pragma once

#include "engine/json/value.h"

namespace qm::model {

using json::Value;

// Fixes what the editor relies on: `ip` and `assets`, unique layer ids per
// layers list, the `a` flag of every property and missing start values of
// keyframes. Returns the input itself (identical) when nothing needed repair.
Value normalizeProject(const Value& project);

// The layers list with every missing, non-integer or repeated `ind` replaced by
// a free id; references (`parent`, `tp`) are not rewritten.
Value repairLayerIds(const Value& layers);

}  // namespace qm::model
