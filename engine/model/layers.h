// Finding layers in a layers list by their id (`ind`), and walking parent links.
#pragma once

#include <optional>
#include <vector>

#include "engine/model/json_access.h"

namespace qm::model {

using LayerId = long long;

// The layer kinds (`ty`).
enum LayerKind : int { kPrecomp = 0, kSolid = 1, kImage = 2, kNull = 3, kShape = 4, kText = 5 };

// The id of a layer when its `ind` is an integer.
std::optional<LayerId> layerIdOf(const Value& layer);
// The `ty` of a layer, or -1 when missing or not an integer.
int layerKind(const Value& layer);
// The `parent` id when it is an integer.
std::optional<LayerId> parentOf(const Value& layer);

// Position of the layer with this id in the list (first match).
std::optional<std::size_t> layerIndex(const Value& layers, LayerId id);
// The layer with this id, or nullptr.
const Value* findLayer(const Value& layers, LayerId id);

// The layers list of a composition (a project or a composition view).
inline const Value& layersOf(const Value& comp) { return comp["layers"]; }

// The id, then every layer parented below it (directly or not), breadth first.
// Empty when the layer does not exist.
std::vector<LayerId> layerWithDescendants(const Value& comp, LayerId id);
// The given ids with all their descendants, in list order, ids missing from the
// list dropped.
std::vector<LayerId> withDescendants(const Value& layers, const std::vector<LayerId>& ids);

// Replaces the layer with this id; the input when the layer does not exist.
Value replaceLayer(const Value& layers, LayerId id, Value layer);

}  // namespace qm::model
