#include "engine/agent/layer_targets.h"

#include <algorithm>

#include "engine/model/layers.h"

namespace qm::agent {

std::optional<Error> checkTargets(const Instance& in, const Value& list, TargetRules rules,
                                  std::vector<model::LayerId>& ids) {
  ids.clear();
  for (const Value& v : list.items()) {
    auto id = static_cast<model::LayerId>(v.as_number());
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    LayerLookup l = lookupLayer(in, v.as_number(), rules.unlocked);
    if (l.error) return l.error;
    if (rules.descendants)
      // A locked child would be deleted or moved along with its unlocked parent.
      for (model::LayerId d : model::withDescendants(in.layers(), {id}))
        if (d != id)
          if (LayerLookup c = lookupLayer(in, static_cast<double>(d), rules.unlocked); c.error)
            return c.error;
    ids.push_back(id);
  }
  return std::nullopt;
}

Value layerIdsJson(const std::vector<model::LayerId>& ids) {
  json::ArrayBuilder b(ids.size());
  for (model::LayerId id : ids) b.push(Value(static_cast<double>(id)));
  return b.build();
}

std::optional<std::string> trimmedName(const Value& input) {
  const Value* name = input.find("name");
  if (!name) return std::nullopt;
  std::string_view text = name->as_string();
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace qm::agent
