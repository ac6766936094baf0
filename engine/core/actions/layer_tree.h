// The layer tree of a composition: deleting layers with their descendants,
// reordering among siblings or next to another layer, and parenting.
#pragma once

#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance.h"

namespace qm::core {

// Deletes the layers with their descendants (ids not in the composition are
// ignored) and moves the selection on to the layer below; the deleted ids in
// list order.
std::vector<LayerId> deleteLayers(Instance& in, const std::vector<LayerId>& ids);

// Deletes the nested shape group selected inside a shape layer; false when
// none is selected or it cannot be deleted.
bool deleteSelectedShapeGroup(Instance& in);

// Moves the layer with its descendants `step` siblings up (negative) or down.
bool moveLayer(Instance& in, LayerId id, int step);

enum class Placement { Before, After, Into };
// {ok} or an error; `record` false changes the document without an undo step.
Outcome moveLayerTo(Instance& in, LayerId id, LayerId target, Placement placement, bool record);

// {ok} or an error; no parent removes it.
Outcome setLayerParent(Instance& in, LayerId id, std::optional<LayerId> parent);

}  // namespace qm::core
