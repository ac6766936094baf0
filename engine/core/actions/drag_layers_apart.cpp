/*
 * Decides whether a one-layer drag can be drawn as separate pictures and cuts the slot scene into
 * those pictures. dragApartIndex holds the whole test and yields the layer's index; dragPartScene
 * repeats that test for each part it is asked for, then keeps the layers on the wanted side of the
 * index. Layer lists run from top to bottom, so a smaller index is drawn above a larger one.
 */
#include "engine/core/actions/drag_layers_apart.h"

#include <set>

#include "engine/core/actions/canvas_slots.h"
#include "engine/core/commands/define.h"
#include "engine/model/json_access.h"
#include "engine/model/mattes.h"
#include "engine/model/transform.h"

namespace qm::core {

namespace {

bool blendsNormally(const Value& layer) { return model::numberOr(layer["bm"], 0) == 0; }

// Whether the layer at `index` is on the part's side of the dragged layer at `dragged`.
bool inPart(std::size_t index, std::size_t dragged, DragPart part) {
  // With the dragged layer at index 2 of 5, Above is 0 and 1, and Below is 3 and 4.
  switch (part) {
    case DragPart::Below:
      return index > dragged;
    case DragPart::Above:
      return index < dragged;
    case DragPart::Dragged:
      return index == dragged;
  }
  return false;
}

}  // namespace

std::optional<DragPart> dragPartFromName(std::string_view name) {
  if (name == "below") return DragPart::Below;
  if (name == "dragged") return DragPart::Dragged;
  if (name == "above") return DragPart::Above;
  return std::nullopt;
}

std::optional<std::size_t> dragApartIndex(const Instance& in, const std::vector<LayerId>& ids) {
  if (ids.size() != 1) return std::nullopt;
  auto index = in.layerIndex(ids[0]);
  if (!index) return std::nullopt;
  const Value& layers = in.layers();
  const Value& dragged = layers[*index];
  // A set `td` flag rules the layer out by itself, even when no layer uses it as a matte.
  if (!blendsNormally(dragged) || model::matteModeOf(dragged) != 0 ||
      model::isMatteSource(layers, *index) || model::truthy(dragged["td"]))
    return std::nullopt;
  for (std::size_t k = 0; k < layers.size(); ++k) {
    if (k == *index) continue;
    const Value& layer = layers[k];
    // A layer above that blends would blend with the dragged one too.
    if (k < *index && !blendsNormally(layer)) return std::nullopt;
    for (LayerId a : model::ancestorIds(layers, layer))
      if (a == ids[0]) return std::nullopt;  // a child moves with it
    if (model::matteModeOf(layer) != 0) {
      auto source = model::matteSourceIndex(layers, k);
      // A matted layer and its source must be on the same side. With the dragged layer at 2, a
      // source at 1 for a layer at 3 would split the pair between two pictures. A matte whose
      // source is not found does not block the drag.
      if (source && (*source < *index) != (k < *index)) return std::nullopt;
    }
  }
  return index;
}

std::optional<Value> dragPartScene(const Instance& in, const std::vector<LayerId>& ids,
                                   DragPart part) {
  auto dragged = dragApartIndex(in, ids);
  if (!dragged) return std::nullopt;
  // The index found in the instance's layers is applied to the slot scene's layers, so both lists
  // must have the same order.
  Value scene = slotScene(in, ids);
  const Value& layers = scene["layers"];
  // The part's layers, and the layers they hang from (drawn invisibly for their transforms).
  std::set<LayerId> kept, carriers;
  for (std::size_t k = 0; k < layers.size(); ++k) {
    if (!inPart(k, *dragged, part)) continue;
    if (auto id = model::layerIdOf(layers[k])) kept.insert(*id);
    for (LayerId a : model::ancestorIds(layers, layers[k])) carriers.insert(a);
  }
  json::ArrayBuilder out;
  for (const Value& layer : layers.items()) {
    auto id = model::layerIdOf(layer);
    if (!id) continue;
    // Tested before `carriers`, so a layer that belongs to the part and is also a parent stays
    // visible.
    if (kept.contains(*id)) {
      out.push(layer);
    } else if (carriers.contains(*id)) {
      out.push(layer.set("ks", layer["ks"].set("o", Value::object({{"a", 0.0}, {"k", 0.0}}))));
    }
  }
  return scene.set("layers", out.build());
}

}  // namespace qm::core
