#include "engine/model/ids.h"

#include <unordered_set>

namespace qm::model {

LayerId nextLayerId(const Value& layers) {
  double highest = 0;
  for (const Value& layer : layers.items()) {
    const Value& ind = layer["ind"];
    if (isFinite(ind) && ind.as_number() > highest) highest = ind.as_number();
  }
  if (highest > 9e15) highest = 9e15;
  return static_cast<LayerId>(std::floor(highest)) + 1;
}

namespace {
std::unordered_set<std::string> assetIds(const Value& assets) {
  std::unordered_set<std::string> ids;
  for (const Value& asset : assets.items())
    if (const Value* id = asset.find("id")) ids.insert(idText(*id));
  return ids;
}

std::string firstFree(const Value& assets, const std::string& prefix, long long start) {
  auto used = assetIds(assets);
  for (long long n = start;; ++n) {
    std::string id = prefix + std::to_string(n);
    if (!used.count(id)) return id;
  }
}
}  // namespace

std::string nextImageAssetId(const Value& assets) { return firstFree(assets, "image_", 1); }
std::string nextPrecompAssetId(const Value& assets) { return firstFree(assets, "comp_", 0); }

}  // namespace qm::model
