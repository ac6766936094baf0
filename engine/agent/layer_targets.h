// The layer lists structure tools act on: each id once, every one (and, where
// the edit carries them along, every descendant) present and, where the edit
// needs it, unlocked.
#pragma once

#include <optional>
#include <vector>

#include "engine/agent/kinds.h"
#include "engine/core/instance.h"

namespace qm::agent {

struct TargetRules {
  bool descendants = false;  // the edit moves or removes the layers' descendants too
  bool unlocked = true;
};

// The ids of `list` with duplicates removed (first occurrences kept), or the
// lookup error of the first id or descendant that fails.
std::optional<Error> checkTargets(const Instance& in, const Value& list, TargetRules rules,
                                  std::vector<model::LayerId>& ids);

// [id, ...] as a JSON array.
Value layerIdsJson(const std::vector<model::LayerId>& ids);

// The display name a tool was given, without surrounding white space.
std::optional<std::string> trimmedName(const Value& input);

}  // namespace qm::agent
