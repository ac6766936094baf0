// Allocation of new layer and asset identifiers.
#pragma once

#include <string>

#include "engine/model/layers.h"

namespace qm::model {

// 1 + the largest id the list holds or refers to (`ind`, `parent`, `tp`; safe
// integers only), at least 1; when that is taken, the smallest free id.
LayerId nextLayerId(const Value& layers);
// "image_N" with N = 1, 2, ... the first id not used by any asset.
std::string nextImageAssetId(const Value& assets);
// "comp_N" with N = 0, 1, 2, ... the first id not used by any asset.
std::string nextPrecompAssetId(const Value& assets);

}  // namespace qm::model
