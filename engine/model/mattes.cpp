/*
 * Works out which layer serves as the matte of which, and edits those links. A matted layer
 * carries a mode in `tt` and may name its source in `tp`; without `tp` the link depends on list
 * position, so inserting or moving layers can silently change it. matteSourceIndex resolves both
 * forms, and the other functions build on it. Sources are flagged with `td`, which has to be
 * dropped once the last layer using them lets go. Edits return new values, leaving the given lists
 * as they were.
 */
#include "engine/model/mattes.h"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace qm::model {

const std::vector<MatteMode>& matteModes() {
  static const std::vector<MatteMode> modes{
      {0, "无"}, {1, "Alpha 遮罩"}, {2, "Alpha 反转"}, {3, "亮度遮罩"}, {4, "亮度反转"}};
  return modes;
}

int matteModeOf(const Value& layer) {
  const Value& tt = layer["tt"];
  if (!isFinite(tt) || tt.as_number() <= 0) return 0;
  // The cap keeps the conversion to int within range for huge numbers. Fractions are cut off, so
  // 0.5 counts as no matte.
  return tt.as_number() > 1e6 ? 1000000 : static_cast<int>(tt.as_number());
}

std::optional<std::size_t> matteSourceIndex(const Value& layers, std::size_t index) {
  if (index >= layers.size() || matteModeOf(layers[index]) <= 0) return std::nullopt;
  const Value& tp = layers[index]["tp"];
  if (tp.is_number()) {
    for (std::size_t i = 0; i < layers.size(); ++i)
      if (layers[i]["ind"].is_number() && layers[i]["ind"].as_number() == tp.as_number()) return i;
    // A `tp` that matches no layer means no source; it does not fall back to the layer above.
    return std::nullopt;
  }
  if (index == 0) return std::nullopt;
  return index - 1;
}

const Value* matteSourceOf(const Value& comp, LayerId id) {
  const Value& layers = layersOf(comp);
  auto index = layerIndex(layers, id);
  if (!index) return nullptr;
  auto source = matteSourceIndex(layers, *index);
  return source ? &layers[*source] : nullptr;
}

bool canBeMatteSource(const Value& layers, std::size_t mattedIndex, std::size_t sourceIndex) {
  if (sourceIndex >= layers.size() || mattedIndex >= layers.size() || sourceIndex == mattedIndex)
    return false;
  const Value& source = layers[sourceIndex];
  int kind = layerKind(source);
  if (!(kind == kPrecomp || kind == kSolid || kind == kImage || kind == kShape || kind == kText))
    return false;
  if (truthy(source["hd"])) return false;
  // Filled only when the source has a matte of its own: the panel asks this of every layer.
  std::unordered_set<std::size_t> visited;
  std::size_t current = sourceIndex;
  // Follows the candidate's own chain of mattes. If layer 1 is proposed for layer 2 while 1 uses 0
  // and 0 uses 2, the walk comes back to 2 and the candidate is refused. Each round adds a new
  // index to `visited`, so the walk also ends on loops that leave out the matted layer.
  while (matteModeOf(layers[current]) > 0) {
    auto next = matteSourceIndex(layers, current);
    if (!next) break;
    if (visited.empty()) visited.insert(sourceIndex);
    if (*next == mattedIndex || visited.count(*next)) return false;
    visited.insert(*next);
    current = *next;
  }
  return true;
}

bool isMatteSource(const Value& layers, std::size_t index) {
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (i != index && matteSourceIndex(layers, i) == index) return true;
  return false;
}

std::vector<MatteGroup> matteGroups(const Value& layers) {
  const std::size_t n = layers.size();
  std::vector<std::size_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  // Union-find lookup that shortens the chain as it climbs, so later lookups take fewer steps.
  auto find = [&](std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::vector<bool> member(n, false), source(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    auto s = matteSourceIndex(layers, i);
    if (!s || *s == i) continue;
    member[i] = member[*s] = true;
    source[*s] = true;
    // Joining the two roots merges whole chains: if 1 uses 0 and 2 uses 1, all three form one
    // group with 0 and 1 as sources. Layers sharing a source end up together as well.
    parent[find(i)] = find(*s);
  }
  std::map<std::size_t, MatteGroup> groups;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < n; ++i) {
    if (!member[i]) continue;
    auto id = layerIdOf(layers[i]);
    // A layer without an id is left out of the lists, yet its links have already joined its
    // neighbours.
    if (!id) continue;
    std::size_t root = find(i);
    auto [it, inserted] = groups.try_emplace(root, MatteGroup{*id, {}, {}});
    if (inserted) order.push_back(root);
    MatteGroup& g = it->second;
    g.id = std::min(g.id, *id);
    g.members.push_back(*id);
    if (source[i]) g.sources.push_back(*id);
  }
  std::vector<MatteGroup> out;
  for (std::size_t root : order) out.push_back(std::move(groups[root]));
  return out;
}

namespace {
// Drops `td` from the layer at `index` when no matted layer uses it any more.
Value clearUnusedSource(const Value& layers, std::optional<std::size_t> index) {
  if (!index || *index >= layers.size() || isMatteSource(layers, *index)) return layers;
  const Value& layer = layers[*index];
  if (!layer.contains("td")) return layers;
  return layers.set(*index, layer.erase("td"));
}
}  // namespace

std::optional<Value> setTrackMatte(const Value& comp, LayerId id, int mode,
                                   std::optional<LayerId> source) {
  Value layers = layersOf(comp);
  auto index = layerIndex(layers, id);
  if (!index) return std::nullopt;
  // Taken before any edit, because afterwards `tt` and `tp` no longer tell which layer was the
  // source.
  auto former = matteSourceIndex(layers, *index);
  if (mode == 0) {
    layers = layers.set(*index, layers[*index].erase("tt").erase("tp"));
    layers = clearUnusedSource(layers, former);
    return comp.set("layers", std::move(layers));
  }
  if (mode < 1 || mode > 4) return std::nullopt;
  // Without a given source, the one the layer would use with this mode: its
  // `tp`, else the layer above (also for a layer that had no matte yet).
  std::optional<std::size_t> sourceIndex =
      source ? layerIndex(layers, *source)
             : matteSourceIndex(layers.set(*index, layers[*index].set("tt", mode)), *index);
  if (!sourceIndex || !canBeMatteSource(layers, *index, *sourceIndex)) return std::nullopt;
  auto sourceId = layerIdOf(layers[*sourceIndex]);
  if (!sourceId) return std::nullopt;
  // `tp` is written even when the source was implied by position, so later reordering does not
  // change the link.
  layers =
      layers.set(*index, layers[*index].set("tt", mode).set("tp", static_cast<double>(*sourceId)));
  layers = layers.set(*sourceIndex, layers[*sourceIndex].set("td", 1));
  // Runs after the new link is in place; earlier, the former source would still look used by this
  // layer and keep its `td`.
  if (former && *former != *sourceIndex) layers = clearUnusedSource(layers, former);
  return comp.set("layers", std::move(layers));
}

Value repairMattes(const Value& before, const Value& after) {
  Value layers = after;
  std::vector<LayerId> oldSources;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const Value& old = before[i];
    int tt = matteModeOf(old);
    if (tt <= 0) continue;
    auto oldSource = matteSourceIndex(before, i);
    if (!oldSource) continue;
    auto id = layerIdOf(old);
    auto sourceId = layerIdOf(before[*oldSource]);
    if (!id || !sourceId) continue;
    // Noted before the checks below, so a source is also cleaned up when its matted layer was
    // deleted or given another matte.
    oldSources.push_back(*sourceId);
    auto now = layerIndex(layers, *id);
    if (!now) continue;
    const Value& current = layers[*now];
    // A mode or `tp` that differs from before was changed by the edit itself and is left alone.
    if (matteModeOf(current) != tt || !(current["tp"] == old["tp"])) continue;
    auto sourceNow = layerIndex(layers, *sourceId);
    if (sourceNow) {
      if (!old["tp"].is_number()) {
        auto implicit = matteSourceIndex(layers, *now);
        // With S directly above M and no `tp`, inserting X between them would make X the source,
        // so M is pinned to S. Moving M to the top of the list, where nothing is above it, is
        // handled the same way.
        if (implicit != sourceNow)
          layers = layers.set(*now, current.set("tp", static_cast<double>(*sourceId)));
      }
    } else {
      layers = layers.set(*now, current.erase("tt").erase("tp"));
    }
  }
  // Waits until all links are settled, since one source can serve several layers.
  for (LayerId sourceId : oldSources) {
    auto index = layerIndex(layers, sourceId);
    if (index && layers[*index].contains("td") && !isMatteSource(layers, *index))
      layers = layers.set(*index, layers[*index].erase("td"));
  }
  return layers;
}

}  // namespace qm::model
