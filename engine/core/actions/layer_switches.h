// A layer's switches and timing: visibility (a null layer's with its children),
// lock, and the in and out points with or without moving the keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance.h"

namespace qm::core {

struct Switches {
  std::optional<bool> visible, locked;
};
// {ok}, or a refusal; `record` false changes the document without an undo step.
Outcome setLayerSwitches(Instance& in, LayerId id, const Switches& switches, bool record,
                         std::optional<std::string> mergeKey = {});

struct TimeRange {
  LayerId id = 0;
  double ip = 0, op = 0;
  bool move = false;  // shift the keys with the layer; else trim
};
// {ids} of the layers that changed, in one commit; the ranges must already be
// checked (existing layers, finite, ip < op).
Outcome setLayerTimeRanges(Instance& in, const std::vector<TimeRange>& ranges,
                           std::optional<std::string> mergeKey);

}  // namespace qm::core
