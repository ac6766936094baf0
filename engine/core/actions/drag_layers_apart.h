// A one-layer drag in a large composition draws the dragged layer apart from the rest: the
// layers below it and the layers above it are drawn once when the drag starts, and each step
// draws only the dragged layer between the two pictures, so a step costs one layer whatever
// the composition holds. Only when that picture is exact: nothing else moves with the layer
// (no children), it takes part in no matte and blends normally, every matte stays on one side
// of it, and nothing above it blends with what is under it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/instance.h"

namespace qm::core {

enum class DragPart { Below, Dragged, Above };
std::optional<DragPart> dragPartFromName(std::string_view name);

// The index of the dragged layer when the drag of `ids` can be drawn apart, else none.
std::optional<std::size_t> dragApartIndex(const Instance& in, const std::vector<LayerId>& ids);

// One part of the drag's scene (the slot scene cut down to the part's layers; the layers they
// hang from are kept, invisible, for their transforms); none when the drag cannot be drawn
// apart.
std::optional<Value> dragPartScene(const Instance& in, const std::vector<LayerId>& ids,
                                   DragPart part);

}  // namespace qm::core
