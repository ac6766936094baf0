// A layer's 2D transform at a frame and its composition with parent layers.
#pragma once

#include <optional>

#include "engine/model/layers.h"
#include "engine/model/matrix.h"

namespace qm::model {

// Position, anchor, scale and rotation of the layer's `ks` at the frame; none
// for 3D, stretched or auto-oriented layers, properties the editor cannot
// edit, non-finite values or a zero scale.
std::optional<LayerTransform> layerTransformAt(const Value& layer, double frame);

// The layer's transform into the space of the stop ancestor (the composition
// when none): every parent on the way must exist, be visible and combine
// exactly (a non-uniform parent only under a child rotated by a multiple of
// 180 degrees).
std::optional<LayerTransform> worldTransform(const Value& layer, double frame, const Value& layers,
                                             std::optional<LayerId> stopAncestor = std::nullopt);

// The exact layer-to-composition matrix, also through non-uniform parents.
std::optional<Matrix> worldMatrix(const Value& layer, double frame, const Value& layers,
                                  bool allowHiddenParents = false);

// The transform a parent contributes combined with a child's, or none.
std::optional<LayerTransform> combineWithParent(const LayerTransform& parent,
                                                const LayerTransform& child);

// Ids of the layer's ancestors, nearest first (at most 100, no loops).
std::vector<LayerId> ancestorIds(const Value& layers, const Value& layer);

}  // namespace qm::model
