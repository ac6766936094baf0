/*
 * Looks up layers by id in a plain list and follows parent links downwards. Ids, kinds and parents
 * are read through small checked readers, so a malformed field counts as absent. The descendant
 * searches build on these readers and tolerate repeated ids and circular links.
 */
#include "engine/model/layers.h"

#include <unordered_map>
#include <unordered_set>

namespace qm::model {

std::optional<LayerId> layerIdOf(const Value& layer) {
  const Value& ind = layer["ind"];
  // Below 9e15 a double still holds each integer exactly, so the cast loses nothing.
  if (ind.is_integer() && std::fabs(ind.as_number()) < 9e15)
    return static_cast<LayerId>(ind.as_number());
  return std::nullopt;
}

int layerKind(const Value& layer) {
  const Value& ty = layer["ty"];
  // The limit keeps the cast within the range of int.
  if (ty.is_integer() && std::fabs(ty.as_number()) < 1e9) return static_cast<int>(ty.as_number());
  return -1;
}

std::optional<LayerId> parentOf(const Value& layer) {
  const Value& p = layer["parent"];
  if (p.is_integer() && std::fabs(p.as_number()) < 9e15) return static_cast<LayerId>(p.as_number());
  return std::nullopt;
}

std::optional<std::size_t> layerIndex(const Value& layers, LayerId id) {
  const std::size_t n = layers.size();
  for (std::size_t i = 0; i < n; ++i)
    if (layerIdOf(layers[i]) == id) return i;
  return std::nullopt;
}

const Value* findLayer(const Value& layers, LayerId id) {
  auto index = layerIndex(layers, id);
  // Points into the given list, so it must not be used after that list is gone.
  return index ? &layers[*index] : nullptr;
}

std::vector<LayerId> layerWithDescendants(const Value& comp, LayerId id) {
  const Value& layers = layersOf(comp);
  if (!findLayer(layers, id)) return {};
  // One pass for the children of every parent, so a wide tree costs what a
  // narrow one does.
  std::unordered_map<LayerId, std::vector<LayerId>> children;
  for (const Value& layer : layers.items()) {
    auto child = layerIdOf(layer);
    auto parent = parentOf(layer);
    if (child && parent) children[*parent].push_back(*child);
  }
  std::vector<LayerId> out{id};
  // Stops circular parent links from looping forever.
  std::unordered_set<LayerId> seen{id};
  // Goes by index because `out` grows during the loop, which may invalidate iterators.
  for (std::size_t next = 0; next < out.size(); ++next) {
    auto it = children.find(out[next]);
    if (it == children.end()) continue;
    for (LayerId child : it->second)
      if (seen.insert(child).second) out.push_back(child);
  }
  return out;
}

std::vector<LayerId> withDescendants(const Value& layers, const std::vector<LayerId>& ids) {
  std::unordered_set<LayerId> set;
  // layerWithDescendants expects a composition, so the bare list is wrapped in one.
  Value comp = Value::object({{"layers", layers}});
  for (LayerId id : ids)
    for (LayerId d : layerWithDescendants(comp, id)) set.insert(d);
  std::vector<LayerId> out;
  std::unordered_set<LayerId> emitted;
  for (const Value& layer : layers.items()) {
    auto id = layerIdOf(layer);
    // `emitted` reports an id once even if several layers carry it.
    if (id && set.count(*id) && emitted.insert(*id).second) out.push_back(*id);
  }
  return out;
}

Value replaceLayer(const Value& layers, LayerId id, Value layer) {
  auto index = layerIndex(layers, id);
  if (!index) return layers;
  return layers.set(*index, std::move(layer));
}

}  // namespace qm::model
