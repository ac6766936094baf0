/*
 * Moves inline image data out of a root document into the image store when a snapshot is taken,
 * and puts it back when the snapshot is restored. The hash written to an asset's `_sig` ties the
 * two directions together, and the handles in the snapshot keep the data alive between them.
 */
#include "engine/core/history.h"

#include <unordered_map>

#include "engine/model/document.h"
#include "engine/model/json_access.h"

namespace qm::core {

namespace {

bool isEmbeddedImage(const Value& asset) {
  const Value& p = asset["p"];
  return model::isImageAsset(asset) && p.is_string() && p.as_string().rfind("data:image/", 0) == 0;
}

}  // namespace

Snapshot takeSnapshot(const Value& root, ImageStore& images) {
  Snapshot snapshot;
  const Value& assets = root["assets"];
  std::vector<json::Value> stripped;
  bool any = false;
  std::size_t i = 0;
  for (const Value& asset : assets.items()) {
    if (isEmbeddedImage(asset)) {
      // The list is rebuilt only once an image turns up. With the first image at 2 of 5, assets 0
      // and 1 are copied here and the later ones as the loop reaches them.
      if (!any) {
        stripped.reserve(assets.size());
        for (std::size_t j = 0; j < i; ++j) stripped.push_back(assets[j]);
        any = true;
      }
      ImageHandle handle = images.intern(asset["p"]);
      stripped.push_back(
          asset.set("p", Value("")).set("e", Value(1)).set("_sig", Value(handle->hash)));
      snapshot.images.push_back(std::move(handle));
    } else if (any) {
      stripped.push_back(asset);
    }
    ++i;
  }
  snapshot.root = any ? root.set("assets", Value::array(std::move(stripped))) : root;
  return snapshot;
}

Value restoreSnapshot(const Snapshot& snapshot) {
  if (snapshot.images.empty()) return snapshot.root;
  std::unordered_map<std::string_view, const Value*> byHash;
  for (const ImageHandle& image : snapshot.images) byHash[image->hash] = &image->data;
  return snapshot.root.update_in({"assets"}, [&](const Value& assets) {
    return model::mapItems(assets, [&](const Value& asset, std::size_t) {
      const Value* sig = asset.find("_sig");
      if (!sig || !sig->is_string()) return asset;
      auto it = byHash.find(sig->as_string());
      // A `_sig` that matches no held image leaves the asset as it is.
      if (it == byHash.end()) return asset;
      return asset.set("p", *it->second).set("e", Value(1)).erase("_sig");
    });
  });
}

}  // namespace qm::core
