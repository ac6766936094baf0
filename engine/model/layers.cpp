#include "engine/model/layers.h"

#include <deque>
#include <unordered_set>

namespace qm::model {

std::optional<LayerId> layerIdOf(const Value& layer) {
  const Value& ind = layer["ind"];
  if (ind.is_integer() && std::fabs(ind.as_number()) < 9e15) return static_cast<LayerId>(ind.as_number());
  return std::nullopt;
}

int layerKind(const Value& layer) {
  const Value& ty = layer["ty"];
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
  return index ? &layers[*index] : nullptr;
}

std::vector<LayerId> layerWithDescendants(const Value& comp, LayerId id) {
  const Value& layers = layersOf(comp);
  if (!findLayer(layers, id)) return {};
  std::vector<LayerId> out{id};
  std::unordered_set<LayerId> seen{id};
  std::deque<LayerId> queue{id};
  while (!queue.empty()) {
    LayerId current = queue.front();
    queue.pop_front();
    for (const Value& layer : layers.items()) {
      auto child = layerIdOf(layer);
      if (!child || parentOf(layer) != current || seen.count(*child)) continue;
      seen.insert(*child);
      out.push_back(*child);
      queue.push_back(*child);
    }
  }
  return out;
}

std::vector<LayerId> withDescendants(const Value& layers, const std::vector<LayerId>& ids) {
  std::unordered_set<LayerId> set;
  Value comp = Value::object({{"layers", layers}});
  for (LayerId id : ids)
    for (LayerId d : layerWithDescendants(comp, id)) set.insert(d);
  std::vector<LayerId> out;
  std::unordered_set<LayerId> emitted;
  for (const Value& layer : layers.items()) {
    auto id = layerIdOf(layer);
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
