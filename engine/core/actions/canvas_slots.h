// Renderer slots for fast previews while a value is dragged: the scene with the
// edited properties bound to slots, loaded once when the edit starts, and the
// slot values after each step, so the renderer updates a few numbers instead of
// reloading the document.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/instance.h"

namespace qm::core {

// What a preview binds to slots. Slot ids are extended with "_" while the
// document already has a slot of that id. When one of the edited layers cannot be
// bound, nothing is: a preview that left it out would show it frozen.
enum class SlotKind {
  // The layers' `p`, `s` and `r` ("__quillmote_layer_<id>_<p|s|r>"); not for transforms the
  // canvas cannot edit, or split positions. Matted layers among them are shown without their
  // matte. While one layer is dragged with a shape group of it selected, the group's
  // position too ("__quillmote_shape_group_position").
  Transform,
  // The opacity of every visible, unlocked image and shape layer whose opacity is not a
  // slot already ("__quillmote_drag_<id>_o"), and of the edited layers even when locked.
  Opacity,
  // The colour and opacity of the first layer's fill or stroke, when it is the editable
  // shape form ("__quillmote_paint_<id>_<property path>").
  FillPaint,
  StrokePaint,
  // Anchors take no slot: the renderer fails on a slotted anchor, and an anchor change
  // keeps the layer where it is, so it has nothing to preview.
};
std::optional<SlotKind> slotKindFromName(std::string_view name);

// The composition as the renderer's scene with those properties bound to slots; `op` at
// least `ip` + 2.
Value slotScene(const Instance& in, const std::vector<LayerId>& ids,
                SlotKind kind = SlotKind::Transform);

// {slot id: value} for the same properties now: positions and scales as
// two-number lists, rotations and opacities as numbers, colours as their component lists.
Value slotValues(const Instance& in, const std::vector<LayerId>& ids,
                 SlotKind kind = SlotKind::Transform);

}  // namespace qm::core
