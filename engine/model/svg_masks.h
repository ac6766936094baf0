// Clip paths and masks of the SVG tree as layer masks: one closed subpath each (and a
// mask's own rectangle), in root user space.
#pragma once

#include <vector>

#include "engine/json/value.h"
#include "engine/model/matrix.h"

namespace qm::model {

using json::Value;

// The mask paths ({i, o, v, c}) one clip reference contributes; none (and partial) for
// what cannot be mapped exactly.
// `after` maps root user space into the layer's own space.
std::vector<Value> svgClipShapes(const Value& clip, const Matrix& after, bool* partial);

}  // namespace qm::model
