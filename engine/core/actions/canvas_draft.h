// The draft renderer's scenes: the background renderer keeps a base scene and,
// while a layer is edited, is sent only the layers that differ from that base,
// so a one-layer edit of a large composition crosses to it as one layer.
#pragma once

#include <cstddef>
#include <optional>

#include "engine/core/instance.h"

namespace qm::core {

// At most this many changed layers are sent on their own; more and the draft
// renderer is given a new base instead.
inline constexpr std::size_t kDraftChangedLayers = 8;

// The composition's scene text, recorded as the draft base of this content
// revision.
std::string draftBaseText(Instance& in);

// The layers of the composition that differ from the draft base recorded at
// `baseRevision`, as [{index, layer}] (empty when nothing differs), or null
// when the base is another one, or the change is more than a few layers (a
// member beside the layers changed, the layer count moved, or more than
// kDraftChangedLayers layers differ).
Value draftChange(const Instance& in, std::uint64_t baseRevision);

}  // namespace qm::core
