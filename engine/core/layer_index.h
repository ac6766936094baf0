// Where each layer of a list sits, by id: the lookup every action starts with.
// A one-layer edit keeps ids and order, so the new list shares the old one's
// index instead of building its own.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/json/value.h"
#include "engine/model/layers.h"

namespace qm::core {

using LayerIndexMap = std::unordered_map<model::LayerId, std::size_t>;
using LayerIdSet = std::unordered_set<model::LayerId>;

struct LayerIndexEntry {
  json::Value layers;
  std::shared_ptr<const LayerIndexMap> index;
  // Built on first use, and shared by every list with the same matte relations
  // (a one-layer edit that left mattes alone), whichever of them asks first.
  std::shared_ptr<std::optional<LayerIdSet>> matteSources;
};

}  // namespace qm::core
