/*
 * Creates the default project, looks up and prunes image assets, and resolves the composition
 * being edited. Precompositions all sit in the project's one asset list, so a walk over the root
 * layers and each asset's layers reaches every composition without recursion. Inputs are never
 * modified: changes come back as new values.
 */
#include "engine/model/document.h"

#include <cctype>
#include <unordered_set>

namespace qm::model {

Value createProject() {
  return Value::object({{"v", "5.12.2"},
                        {"fr", 60},
                        {"ip", 0},
                        {"op", 120},
                        {"w", 512},
                        {"h", 512},
                        {"nm", "Untitled animation"},
                        {"ddd", 0},
                        {"assets", Value::array()},
                        {"layers", Value::array()}});
}

int compositionDuration(const Value& comp) {
  // A missing in or out point counts as 0.
  double span = numberOr(comp["op"], 0) - numberOr(comp["ip"], 0);
  double rounded = std::floor(span + 0.5);  // Math.round
  // The negated test also catches NaN. A span of 0.4 rounds to 0 and becomes 1; the cap below
  // keeps the cast within int range.
  if (!(rounded >= 1)) return 1;
  if (rounded > 1e9) return 1000000000;
  return static_cast<int>(rounded);
}

// A layers list takes precedence: an asset with both `p` and layers is a precomposition.
bool isImageAsset(const Value& asset) {
  return asset["p"].is_string() && !asset["layers"].is_array();
}
bool isPrecompAsset(const Value& asset) { return asset["layers"].is_array(); }

namespace {
// Only s is lowered, so the prefix must be passed in lower case. The cast is needed because
// tolower is undefined for negative char values.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}
}  // namespace

std::optional<std::string> imageAssetSource(const Value& asset) {
  const Value& p = asset["p"];
  if (!p.is_string() || p.as_string().empty()) return std::nullopt;
  std::string_view path = p.as_string();
  // These sources are complete by themselves, so `u` is not prepended. Otherwise `u` "images/" and
  // `p` "a.png" give "images/a.png".
  if (startsWithNoCase(path, "data:") || startsWithNoCase(path, "blob:") ||
      startsWithNoCase(path, "http:") || startsWithNoCase(path, "https:"))
    return std::string(path);
  std::string out;
  if (asset["u"].is_string()) out = std::string(asset["u"].as_string());
  out += path;
  return out;
}

// The first match wins, and an asset without an id never matches. The pointer refers into project
// and is valid only as long as it.
const Value* findAsset(const Value& project, std::string_view id) {
  for (const Value& asset : project["assets"].items())
    if (const Value* assetId = asset.find("id"); assetId && idText(*assetId) == id) return &asset;
  return nullptr;
}

namespace {
template <typename Fn>
void forEachLayerList(const Value& project, Fn&& fn) {
  fn(project["layers"]);
  for (const Value& asset : project["assets"].items())
    if (asset["layers"].is_array()) fn(asset["layers"]);
}
}  // namespace

// Counts layers, not compositions, and only image layers; pruneUnusedImages is broader and honours
// references from every layer kind.
int countImageUsers(const Value& project, std::string_view assetId) {
  int count = 0;
  forEachLayerList(project, [&](const Value& layers) {
    for (const Value& layer : layers.items())
      if (layerKind(layer) == kImage && layer.contains("refId") &&
          idText(layer["refId"]) == assetId)
        ++count;
  });
  return count;
}

Value pruneUnusedImages(const Value& project) {
  const Value& assets = project["assets"];
  if (!assets.is_array()) return project;
  // Any layer's `refId` is a use: audio and data layers name assets shaped like
  // images (a `p` and no layers), and pruning those would leave them dangling.
  std::unordered_set<std::string> used;
  forEachLayerList(project, [&](const Value& layers) {
    for (const Value& layer : layers.items())
      if (layer.contains("refId")) used.insert(idText(layer["refId"]));
  });
  std::vector<Value> kept;
  bool removed = false;
  for (const Value& asset : assets.items()) {
    // Precomposition assets are kept even when unreferenced.
    if (isImageAsset(asset) && !used.count(idText(asset["id"]))) {
      removed = true;
      continue;
    }
    kept.push_back(asset);
  }
  if (!removed) return project;
  return project.set("assets", Value::array(std::move(kept)));
}

std::optional<ResolvedComposition> resolveCompositionPath(const Value& project,
                                                          const CompositionPath& path) {
  if (path.empty()) return ResolvedComposition{project["layers"], std::nullopt};
  const Value* asset = nullptr;
  // Each id is looked up in the project's own assets, not inside the asset before it. Every step
  // must resolve, but only the last one supplies the layers.
  for (const std::string& id : path) {
    asset = findAsset(project, id);
    if (!asset || !(*asset)["layers"].is_array()) return std::nullopt;
  }
  return ResolvedComposition{(*asset)["layers"], *asset};
}

Value compositionView(const Value& project, const CompositionPath& path) {
  auto resolved = resolveCompositionPath(project, path);
  // The root has no asset, so it shares this exit with paths that do not resolve.
  if (!resolved || !resolved->asset) return project;
  const Value& asset = *resolved->asset;
  auto positive = [](const Value& v) { return isFinite(v) && v.as_number() > 0; };
  // Only the layers, name, size and frame range are replaced. Assets stay the project's, so nested
  // precompositions can still be found from the view.
  Value view = project.set("layers", resolved->layers).set("nm", Value(idText(asset["id"])));
  view = view.set("w", positive(asset["w"]) ? asset["w"] : project["w"]);
  view = view.set("h", positive(asset["h"]) ? asset["h"] : project["h"]);
  // A missing in point becomes 0 rather than the project's, whereas a missing out point is taken
  // from the project.
  view = view.set("ip", isFinite(asset["ip"]) ? asset["ip"] : Value(0));
  view = view.set("op", isFinite(asset["op"]) ? asset["op"] : project["op"]);
  return view;
}

}  // namespace qm::model
