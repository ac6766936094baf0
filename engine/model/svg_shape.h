// One drawable element of the SVG tree as a Lottie shape group: native rectangles and
// ellipses where the matrix allows, else paths; its fill and stroke; its transform.
#pragma once

#include <optional>

#include "engine/json/value.h"
#include "engine/model/matrix.h"

namespace qm::model {

using json::Value;

struct SvgShapeResult {
  Value group;
  std::optional<Bounds> bounds;  // in root user space
};

// None when the element is rejected or draws nothing.
std::optional<SvgShapeResult> svgShapeGroup(const Value& node, const Value& gradients,
                                            bool* partial);

// p, a, s, r, o, sk, sa of a matrix without skew, with the given opacity (0..100).
Value svgTransformItem(const Matrix& m, double opacity);

}  // namespace qm::model
