#include "engine/core/actions/layer_copy.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/model/document.h"
#include "engine/model/ids.h"
#include "engine/model/layer_ops.h"
#include "engine/model/mattes.h"
#include "engine/model/messages.h"

namespace qm::core {

namespace {

using model::layerIdOf;
using model::parentOf;
using IdMap = std::unordered_map<LayerId, LayerId>;
using Renames = std::unordered_map<std::string, std::string>;

// A layer as every copy keeps it: an implicit matte source (the layer above)
// pinned by `tp`, or the matte dropped when there is no layer above, and no
// `td`, which only the copy's own composition can decide.
Value cleanedCopy(const Value& layers, std::size_t index) {
  Value layer = layers[index];
  if (model::matteModeOf(layer) > 0 && !layer["tp"].is_number()) {
    auto source = model::matteSourceIndex(layers, index);
    std::optional<LayerId> sourceId = source ? layerIdOf(layers[*source]) : std::nullopt;
    layer = sourceId ? layer.set("tp", static_cast<double>(*sourceId)) : layer.erase("tt");
  }
  return layer.erase("td");
}

// `count` consecutive ids from one above the largest the list uses, skipping
// any the list points at.
std::vector<LayerId> freshIds(const Value& layers, std::size_t count) {
  std::unordered_set<LayerId> taken;
  for (const Value& layer : layers.items())
    for (std::string_view key : {"ind", "parent", "tp"})
      if (layer[key].is_integer()) taken.insert(static_cast<LayerId>(layer[key].as_number()));
  std::vector<LayerId> out;
  for (LayerId next = model::nextLayerId(layers); out.size() < count; ++next)
    if (!taken.count(next)) out.push_back(next);
  return out;
}

std::optional<LayerId> integerId(const Value& v) {
  if (!v.is_integer()) return std::nullopt;
  return static_cast<LayerId>(v.as_number());
}

// Renumbers copies and the references between them. A `parent` inside the set
// follows the renumbering; one outside stays (duplicates) or goes (pastes). A
// matte source inside the set follows the renumbering, one outside stays while
// `keepSource` says it is still there; otherwise the matte goes whole, `tt`
// with `tp`, since a `tt` left alone would take the layer above as its source.
// Copies that end up as a source get `td` 1.
std::vector<Value> renumberCopies(std::vector<Value> copies, const IdMap& ids,
                                  bool keepOuterParents,
                                  const std::function<bool(LayerId)>& keepSource) {
  std::unordered_set<LayerId> sources;
  for (Value& copy : copies) {
    copy = copy.set("ind", static_cast<double>(ids.at(*layerIdOf(copy))));
    if (auto parent = parentOf(copy)) {
      auto it = ids.find(*parent);
      if (it != ids.end())
        copy = copy.set("parent", static_cast<double>(it->second));
      else if (!keepOuterParents)
        copy = copy.erase("parent");
    }
    if (model::matteModeOf(copy) <= 0 || !copy["tp"].is_number()) continue;
    auto tp = integerId(copy["tp"]);
    auto it = tp ? ids.find(*tp) : ids.end();
    if (it != ids.end()) {
      copy = copy.set("tp", static_cast<double>(it->second));
      sources.insert(it->second);
    } else if (!tp || !keepSource(*tp)) {
      copy = copy.erase("tt").erase("tp");
    }
  }
  for (Value& copy : copies)
    if (sources.count(*layerIdOf(copy))) copy = copy.set("td", 1);
  return copies;
}

std::optional<std::string> refIdOf(const Value& layer) {
  const Value& ref = layer["refId"];
  if (!ref.is_string()) return std::nullopt;
  return std::string(ref.as_string());
}

const Value* assetById(const Value& assets, std::string_view id) {
  for (const Value& asset : assets.items())
    if (model::idText(asset["id"]) == id) return &asset;
  return nullptr;
}

// Every asset the layers refer to (images, precompositions, sounds, data), and, through
// precompositions, everything their own layers refer to: each once, and what
// an asset refers to before the asset itself, so a paste can rename in order.
// A free id in the style of `id`: its letters, then the first unused number.
std::string freeIdLike(const Value& assets, const std::string& id) {
  std::size_t end = id.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(id[end - 1]))) --end;
  std::string prefix = id.substr(0, end);
  if (prefix.empty()) prefix = "asset_";
  for (long long n = 0;; ++n)
    if (!assetById(assets, prefix + std::to_string(n))) return prefix + std::to_string(n);
}

std::vector<Value> referencedAssets(const Value& assets, const std::vector<Value>& layers) {
  std::vector<Value> out;
  std::unordered_set<std::string> seen;
  std::function<void(const Value&)> visitLayer = [&](const Value& layer) {
    auto ref = refIdOf(layer);
    if (!ref || !seen.insert(*ref).second) return;
    const Value* asset = assetById(assets, *ref);
    if (!asset) return;
    if (model::isPrecompAsset(*asset))
      for (const Value& inner : (*asset)["layers"].items()) visitLayer(inner);
    out.push_back(*asset);
  };
  for (const Value& layer : layers) visitLayer(layer);
  return out;
}

Value followRenames(const Value& layer, const Renames& renamed) {
  auto ref = refIdOf(layer);
  if (!ref) return layer;
  auto it = renamed.find(*ref);
  return it == renamed.end() ? layer : layer.set("refId", it->second);
}

bool sameImage(const Value& a, const Value& b) {
  for (const char* key : {"p", "u", "w", "h", "e"})
    if (!(a[key] == b[key])) return false;
  return true;
}

// Whether the composition an asset id names contains, at any depth, one of `path`.
bool reaches(const Value& assets, const std::string& id,
             const std::unordered_set<std::string>& path, std::unordered_set<std::string>& seen) {
  if (path.count(id)) return true;
  if (!seen.insert(id).second) return false;
  const Value* asset = assetById(assets, id);
  if (!asset) return false;
  for (const Value& inner : (*asset)["layers"].items())
    if (auto ref = refIdOf(inner); ref && reaches(assets, *ref, path, seen)) return true;
  return false;
}

Value withLayersInserted(const Value& layers, std::size_t at, const std::vector<Value>& copies) {
  std::vector<Value> items;
  items.reserve(layers.size() + copies.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (i == at) items.insert(items.end(), copies.begin(), copies.end());
    items.push_back(layers[i]);
  }
  if (at >= layers.size()) items.insert(items.end(), copies.begin(), copies.end());
  return Value::array(std::move(items));
}

}  // namespace

std::optional<Duplicated> duplicateLayer(Instance& in, LayerId id) {
  const Value& layers = in.layers();
  std::vector<LayerId> set = model::withDescendants(layers, {id});
  if (set.empty()) return std::nullopt;
  std::vector<LayerId> fresh = freshIds(layers, set.size());
  IdMap ids;
  std::vector<Value> copies;
  for (std::size_t i = 0; i < set.size(); ++i) {
    ids[set[i]] = fresh[i];
    copies.push_back(cleanedCopy(layers, *in.layerIndex(set[i])));
  }
  copies = renumberCopies(std::move(copies), ids, true,
                          [&](LayerId source) { return in.findLayer(source) != nullptr; });
  const LayerId top = ids[id];
  for (Value& copy : copies)
    if (layerIdOf(copy) == top) copy = model::duplicateLayerRecord(copy, top);
  Value next = withLayersInserted(layers, *in.layerIndex(set.front()) + 1, copies);
  if (!in.change([&](const Value& view) { return view.set("layers", next); })) return std::nullopt;
  in.setScaleLink(top, in.scaleLinked(id));
  in.setSelection({top});
  std::size_t children = set.size() - 1;
  if (children > 0)
    in.setNotice("已创建副本（含 {0} 个子图层）", {std::to_string(children)});
  else
    in.setNotice("已创建副本");
  return Duplicated{top, children};
}

Copied copyLayersToClipboard(Instance& in, const std::vector<LayerId>& ids) {
  const Value& layers = in.layers();
  std::vector<LayerId> given = in.presentLayers(ids);
  if (given.empty()) return {};
  std::vector<LayerId> set = model::withDescendants(layers, given);
  std::unordered_set<LayerId> inSet(set.begin(), set.end());

  LayerClipboard clipboard;
  if (const Document* d = in.activeDocument()) clipboard.documentId = d->id;
  clipboard.compPath = in.state.compPath;
  for (LayerId id : set) clipboard.layers.push_back(cleanedCopy(layers, *in.layerIndex(id)));
  clipboard.assets = referencedAssets(in.view()["assets"], clipboard.layers);
  for (const Value& copy : clipboard.layers) {
    auto parent = parentOf(copy);
    if (parent && inSet.count(*parent)) continue;
    clipboard.scaleLinked = in.scaleLinked(*layerIdOf(copy));
    break;
  }
  in.layerClipboard = std::move(clipboard);
  in.keyClipboard = {};
  in.touch();

  std::size_t children = set.size() - given.size();
  if (children > 0)
    in.setNotice("已复制图层与 {0} 个子图层，⌘V 粘贴", {std::to_string(children)});
  else
    in.setNotice("已复制，⌘V 粘贴");
  return {set, children};
}

std::vector<LayerId> pasteLayers(Instance& in, bool sameDocumentOnly) {
  const LayerClipboard& clipboard = in.layerClipboard;
  const Document* doc = in.activeDocument();
  if (clipboard.empty() || !doc) return {};
  const bool sameDocument = clipboard.documentId == doc->id;
  if (sameDocumentOnly && !sameDocument) return {};
  const Value& view = in.view();

  // Assets first, what they refer to before them, so every reference can
  // follow a renaming. Within the document a precomposition still there is
  // the one the layers showed; elsewhere an asset is reused only when
  // identical, and an id taken by other content gets a fresh id.
  Value assets = view["assets"].is_array() ? view["assets"] : Value::array();
  Renames renamed;
  for (const Value& source : clipboard.assets) {
    std::string id = model::idText(source["id"]);
    Value asset = source;
    if (asset["layers"].is_array())
      asset =
          asset.set("layers", model::mapItems(asset["layers"], [&](const Value& l, std::size_t) {
                      return followRenames(l, renamed);
                    }));
    const Value* existing = assetById(assets, id);
    if (!existing) {
      assets = assets.push_back(asset);
      continue;
    }
    // Sound and data assets look like images (a `p` and no layers) but have no size.
    bool image = model::isImageAsset(asset) && asset["w"].is_number();
    bool precomp = model::isPrecompAsset(asset);
    bool same = image     ? model::isImageAsset(*existing) && sameImage(*existing, asset)
                : precomp ? model::isPrecompAsset(*existing) && (sameDocument || *existing == asset)
                          : *existing == asset;
    if (same) continue;
    std::string fresh = image     ? model::nextImageAssetId(assets)
                        : precomp ? model::nextPrecompAssetId(assets)
                                  : freeIdLike(assets, id);
    renamed[id] = fresh;
    assets = assets.push_back(asset.set("id", fresh));
  }

  std::vector<Value> copies;
  for (const Value& layer : clipboard.layers) copies.push_back(followRenames(layer, renamed));

  // A precomposition that holds, at any depth, a composition on the path being
  // edited would contain itself.
  std::unordered_set<std::string> path(in.state.compPath.begin(), in.state.compPath.end());
  for (const Value& copy : copies) {
    std::unordered_set<std::string> seen;
    if (auto ref = refIdOf(copy); ref && reaches(assets, *ref, path, seen)) return {};
  }

  std::vector<LayerId> fresh = freshIds(view["layers"], copies.size());
  IdMap ids;
  for (std::size_t i = 0; i < copies.size(); ++i) ids[*layerIdOf(copies[i])] = fresh[i];
  const bool sameComposition = sameDocument && clipboard.compPath == in.state.compPath;
  copies = renumberCopies(std::move(copies), ids, false, [&](LayerId source) {
    return sameComposition && in.findLayer(source) != nullptr;
  });
  std::vector<LayerId> roots;
  for (Value& copy : copies) {
    if (parentOf(copy)) continue;
    roots.push_back(*layerIdOf(copy));
    if (copy["ks"].contains("p"))
      copy = copy.set_in({"ks", "p"}, model::offsetPosition(copy["ks"]["p"], 12, 12));
  }
  Value next = withLayersInserted(view["layers"], 0, copies);
  const bool scaleLinked = clipboard.scaleLinked;
  if (!in.change([&](const Value& v) { return v.set("layers", next).set("assets", assets); }))
    return {};
  if (!roots.empty()) in.setScaleLink(roots.front(), scaleLinked);
  in.setSelection(roots);
  in.setNotice("已粘贴图层");
  return fresh;
}

}  // namespace qm::core
