// The document work of the layer effect tools: finding an editable effect by
// its index and writing agent settings into its parameters at a frame.
#pragma once

#include <optional>

#include "engine/agent/tool.h"

namespace qm::agent {

// The index must be the position of a recognised effect in the layer's list.
std::optional<Error> checkEffect(const Value& layer, double index);

// The layer with the settings ({color, opacity, angle, ...}) written into the
// recognised effect at `index` at the frame, in the order given; with `keyed`
// every number and colour parameter written gets a key there first. A keyed
// parameter needs `keyed`; the blur direction is static only.
std::optional<Error> writeEffectSettings(Value& layer, std::size_t index, const Value& settings,
                                         double frame, bool keyed);

}  // namespace qm::agent
