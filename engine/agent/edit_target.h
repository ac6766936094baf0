// The start every layer-editing tool shares: the editor resolved against the
// input's scope with the idle check, the layer found and unlocked, and the
// frame the edit writes at (the agent's or the playhead).
#pragma once

#include <optional>

#include "engine/agent/property_writes.h"
#include "engine/model/layers.h"

namespace qm::agent {

struct EditTarget {
  model::LayerId id = 0;
  const Value* layer = nullptr;  // valid until the next commit
  WriteAt at;
};

// Resolves the editor and the layer of `input.layerId` and reads the frame;
// the frame is not checked here (tools check it where their checks order it).
std::optional<Error> startLayerEdit(const Instance& in, const Value& input, EditTarget& out);

inline ToolOutcome failed(const Error& e) { return toolError(e.code, e.message); }

}  // namespace qm::agent
