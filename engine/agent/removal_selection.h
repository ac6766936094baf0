// What the editor's selection does when a tool removes a mask or a layer
// effect: what named the removed entry lets go, what named a later one
// follows it down the list.
#pragma once

#include <cstddef>

#include "engine/core/instance.h"

namespace qm::agent {

// The mask selection (on the current layer) and the selected keys on the
// layer's mask tracks.
void followMaskRemoval(core::Instance& in, model::LayerId id, std::size_t removed);

// Effect tracks are named by list position, which has just shifted: the
// layer's selected effect keys are deselected.
void followEffectRemoval(core::Instance& in, model::LayerId id);

}  // namespace qm::agent
