#include "engine/model/ids.h"

#include <cmath>
#include <unordered_set>

namespace qm::model {

LayerId nextLayerId(const Value& layers) {
  // Every id a layer of the list holds or points at: a new layer must not
  // collide with a dangling `parent` or `tp` either, or it would silently
  // become that layer's parent or matte source.
  constexpr double kSafeLimit = 9007199254740991.0;
  std::unordered_set<LayerId> taken;
  double highest = 0;
  for (const Value& layer : layers.items()) {
    for (std::string_view key : {"ind", "parent", "tp"}) {
      const Value& v = layer[key];
      if (!v.is_integer()) continue;
      double d = v.as_number();
      if (std::fabs(d) >= kSafeLimit) continue;
      taken.insert(static_cast<LayerId>(d));
      if (d > highest) highest = d;
    }
  }
  LayerId candidate = static_cast<LayerId>(highest) + 1;
  if (candidate < 1) candidate = 1;
  if (!taken.count(candidate) && static_cast<double>(candidate) < kSafeLimit) return candidate;
  // The largest id sits at the top of the safe range: take the smallest free one.
  LayerId free = 1;
  while (taken.count(free)) ++free;
  return free;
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
