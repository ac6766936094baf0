// Allocation of new layer and asset identifiers.
#pragma once

#include <string>

#include "engine/model/layers.h"

namespace qm::model {

// 1 + the largest `ind` of the list (missing or zero counting as 0).
LayerId nextLayerId(const Value& layers);
// "image_N" with N = 1, 2, ... the first id not used by any asset.
std::string nextImageAssetId(const Value& assets);
// "comp_N" with N = 0, 1, 2, ... the first id not used by any asset.
std::string nextPrecompAssetId(const Value& assets);

}  // namespace qm::model
