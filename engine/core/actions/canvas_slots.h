// Renderer slots for fast previews while the selection is dragged: the scene
// with the dragged layers' position, scale and rotation bound to slots, loaded
// once when the drag starts, and the slot values after each step, so the
// renderer updates a few numbers instead of reloading the document.
#pragma once

#include <vector>

#include "engine/core/instance.h"

namespace qm::core {

// The composition as the renderer's scene with slots on the layers' `p`, `s`
// and `r` ("__quillmote_layer_<id>_<p|s|r>", extended with "_" while the id is
// taken by a slot of the document's own); `op` at least `ip` + 2. Layers whose
// transform the canvas cannot edit (or with split positions) get no slots.
// Matted layers among them are shown without their matte. While one layer is
// dragged with a shape group of it selected, the group's position is a slot too
// ("__quillmote_shape_group_position", extended the same way).
Value slotScene(const Instance& in, const std::vector<LayerId>& ids);

// {slot id: value} for the same layers now: positions and scales as two-number
// lists, rotations as numbers; the selected group's position as a two-number list.
Value slotValues(const Instance& in, const std::vector<LayerId>& ids);

}  // namespace qm::core
