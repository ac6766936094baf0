// Moving a 2D layer's anchor while its artwork stays where it is on the
// canvas: the position moves by the anchor change, scaled and rotated as the
// layer is.
#pragma once

#include <optional>
#include <vector>

#include "engine/agent/layer_update.h"

namespace qm::agent {

struct AnchorMove {
  Value layer;  // with the new anchor and position; the input layer when nothing moves
  std::vector<double> anchor, position;  // the values at the frame after the move
  std::optional<Error> error;
};

// The layer of the composition `view` with its anchor at `anchor` (layer-local
// [x, y]) or at `preset` (a compass point or "c" of its artwork bounds). With
// an explicit frame, anchor and position get keys there; without one the whole
// position path shifts.
AnchorMove moveAnchor(const Value& view, const Value& layer, const Value* anchor,
                      const Value* preset, const WriteAt& at);

}  // namespace qm::agent
