// What every action that creates a layer does after building it: the layer
// goes on top of the composition with the composition's time range, its scale
// link is switched on, and it becomes the selection.
#pragma once

#include "engine/core/instance.h"
#include "engine/model/matrix.h"

namespace qm::core {

// The view with the layer put first in its list, `ip` and `op` set to the
// composition's.
Value withLayerOnTop(const Value& view, Value layer);

// Switches the scale link of a new layer on (a document setting, not history).
void linkNewLayerScale(Instance& in, LayerId id);

// Canvas centre of the composition being edited.
model::Point canvasCentre(const Instance& in);

// Kilobytes a data URL holds once decoded, as notices show it: at least 1.
std::string dataKilobytes(std::size_t dataUrlLength);

}  // namespace qm::core
