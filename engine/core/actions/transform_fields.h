// Edits of the primary layer's transform from the property panel: one field
// at the current frame, the proportional scale link and anchor presets.
#pragma once

#include <string_view>

#include "engine/core/error.h"
#include "engine/core/instance.h"

namespace qm::core::actions {

// key is p, a, s, r or o; the value lands at the current frame (a key there
// when the property is animated).
Outcome updateProp(Instance& in, std::string_view key, std::size_t component, double value);
Outcome toggleScaleLink(Instance& in);
Outcome setAnchorPreset(Instance& in, std::string_view preset);

// The transform with its position moved by (dx, dy) at the frame, also for
// split positions; none when the position cannot be edited.
std::optional<Value> movePositionAt(const Value& ks, double frame, double dx, double dy);

}  // namespace qm::core::actions
