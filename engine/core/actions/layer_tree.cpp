/*
 * Edits a layer tree that is stored as a flat list, where a child names its parent by id, so list
 * order and parent links are separate things to keep right. The two moves share one recipe:
 * subtree gathers a layer with its descendants, splitOut cuts that block from the list, spanOf
 * finds the destination in what remains, and joined puts the block back. Deleting filters the
 * list, and parenting rewrites one layer without reordering. Checks run before the edit, and
 * selection state is adjusted only after a deletion has been committed.
 */
#include "engine/core/actions/layer_tree.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "engine/core/commands/define.h"
#include "engine/model/mattes.h"
#include "engine/model/messages.h"

namespace qm::core {

namespace {

using model::layerIdOf;
using model::parentOf;
using IdSet = std::unordered_set<LayerId>;

std::string layerName(const Value& layer) {
  std::string name(layer["nm"].as_string());
  return name.empty() ? model::tr("图层") : name;
}

bool locked(const Value& layer) { return model::truthy(layer["locked"]); }

// A layer without an id belongs to no set, so it is never moved or deleted as part of a block.
bool contains(const IdSet& set, const Value& layer) {
  auto id = layerIdOf(layer);
  return id && set.count(*id);
}

// The layers split into the block that moves (list order) and the rest.
void splitOut(const Value& layers, const IdSet& block, std::vector<Value>& moved,
              std::vector<Value>& rest) {
  // Both outputs keep the list order, so a moved block arrives with its layers in the same order
  // as before.
  for (const Value& layer : layers.items())
    (contains(block, layer) ? moved : rest).push_back(layer);
}

Value joined(std::vector<Value> rest, std::size_t at, const std::vector<Value>& moved) {
  // A position past the end is clamped, which appends the block.
  rest.insert(rest.begin() + static_cast<long>(std::min(at, rest.size())), moved.begin(),
              moved.end());
  return Value::array(std::move(rest));
}

// Where in `list` the layers of `set` start and end (first and last index).
std::pair<std::size_t, std::size_t> spanOf(const std::vector<Value>& list, const IdSet& set) {
  // If no layer matches, the result is {list.size(), 0}, so callers must pass a set that has a
  // layer in the list.
  std::size_t first = list.size(), last = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!contains(set, list[i])) continue;
    first = std::min(first, i);
    last = i;
  }
  return {first, last};
}

IdSet subtree(const Value& layers, LayerId id) {
  std::vector<LayerId> ids = model::withDescendants(layers, {id});
  return IdSet(ids.begin(), ids.end());
}

// The command itself succeeds here; the caller learns from `ok` false and the reason that nothing
// was changed.
Outcome notDone(std::string reason) {
  return Outcome::ok(Value::object({{"ok", false}, {"reason", std::move(reason)}}));
}

Outcome done() { return Outcome::ok(Value::object({{"ok", true}})); }

}  // namespace

std::vector<LayerId> deleteLayers(Instance& in, const std::vector<LayerId>& ids) {
  const Value& layers = in.layers();
  std::vector<LayerId> given = in.presentLayers(ids);
  if (given.empty()) return {};
  std::vector<LayerId> doomed = model::withDescendants(layers, given);
  IdSet gone(doomed.begin(), doomed.end());

  // The selection moves on to the first survivor below the topmost deleted
  // layer, else to the nearest one above it.
  std::size_t top = layers.size();
  // The smallest index of a deleted layer, which is the topmost one in the list.
  for (LayerId id : doomed) top = std::min(top, *in.layerIndex(id));
  std::optional<LayerId> followUp;
  // Deleting indices 1 and 2 out of five gives top 1; index 2 is skipped as gone and 3 is chosen.
  // Deleting 3 and 4 finds nothing below, so the loop after this one walks up and picks 2.
  for (std::size_t i = top + 1; i < layers.size() && !followUp; ++i)
    if (auto id = layerIdOf(layers[i]); id && !gone.count(*id)) followUp = id;
  for (std::size_t i = top; i-- > 0 && !followUp;)
    if (auto id = layerIdOf(layers[i]); id && !gone.count(*id)) followUp = id;

  // Read before the edit, while the layer can still be found. A single given layer is named even
  // if descendants go with it; for several, the count includes the descendants.
  std::string what = given.size() == 1 ? layerName(*in.findLayer(given.front()))
                                       : model::tr("{0} 个图层", {std::to_string(doomed.size())});
  bool selectionTouched = std::any_of(in.state.selectedIds.begin(), in.state.selectedIds.end(),
                                      [&](LayerId id) { return gone.count(id) > 0; });

  std::vector<Value> kept;
  for (const Value& layer : layers.items()) {
    if (contains(gone, layer)) continue;
    auto parent = parentOf(layer);
    // No surviving layer may keep a link to a deleted parent.
    kept.push_back(parent && gone.count(*parent) ? layer.erase("parent") : layer);
  }
  Value next = Value::array(std::move(kept));
  if (!in.change([&](const Value& view) { return view.set("layers", next); })) return {};

  // A selection that lost no layer is left alone. Otherwise the keys, path mode and node tool are
  // reset too, as they may belong to a deleted layer.
  if (selectionTouched) {
    in.setSelection(followUp ? std::vector<LayerId>{*followUp} : std::vector<LayerId>{});
    in.state.selectedKeys.clear();
    in.state.pathMode = false;
    if (in.state.tool == "node") in.state.tool = "select";
  }
  in.setNotice("已删除 {0}，可撤销", {what});
  return doomed;
}

bool deleteSelectedShapeGroup(Instance& in) {
  const Value group = in.state.shapeGroup;
  if (!group.is_object() || !group["layerId"].is_integer()) return false;
  const LayerId id = idOf(group["layerId"]);
  const Value* layer = in.findLayer(id);
  if (!layer || locked(*layer) || group["path"].empty()) return false;
  // Indices into `shapes`, then into each nested group's `it`.
  Value::Path path{"shapes"};
  // `path` and `list` advance together: the indices [1, 0] become shapes, 1, it, 0, which is the
  // form erase_in takes.
  const Value* list = &(*layer)["shapes"];
  const Value* item = nullptr;
  for (const Value& step : group["path"].items()) {
    if (item) {
      path.emplace_back(std::string("it"));
      list = &(*item)["it"];
    }
    if (!step.is_integer() || step.as_number() < 0) return false;
    std::size_t index = static_cast<std::size_t>(step.as_number());
    item = &(*list)[index];
    // Each step has to land on a group, so the next one can go down into its `it` and the item
    // finally erased is a group as well.
    if (!item->is_object() || (*item)["ty"].as_string() != "gr") return false;
    path.emplace_back(index);
  }
  // Copied before the edit, because `item` points into the document that is about to change.
  std::string name((*item)["nm"].as_string());
  if (name.empty()) name = model::tr("组");
  if (!in.changeLayer(id, [&](const Value& l) { return l.erase_in(path); })) return false;
  in.state.shapeGroup = Value();
  in.setNotice("已删除 {0}，可撤销", {name});
  return true;
}

bool moveLayer(Instance& in, LayerId id, int step) {
  auto index = in.layerIndex(id);
  if (!index || step == 0) return false;
  const Value& layers = in.layers();
  if (locked(layers[*index])) return false;
  const auto parent = parentOf(layers[*index]);
  // List positions of the layers with the same parent. Two layers without a parent compare equal,
  // so top-level layers are siblings of each other.
  std::vector<std::size_t> siblings;
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layerIdOf(layers[i]) && parentOf(layers[i]) == parent) siblings.push_back(i);
  const long at = std::find(siblings.begin(), siblings.end(), *index) - siblings.begin();
  // `step` counts siblings, not list rows: with siblings at rows 0, 3 and 5, moving the one at row
  // 3 by 1 targets row 5. A step beyond either end returns false.
  const long to = at + step;
  if (to < 0 || to >= static_cast<long>(siblings.size())) return false;
  const LayerId other = *layerIdOf(layers[siblings[static_cast<std::size_t>(to)]]);

  IdSet block = subtree(layers, id), otherBlock = subtree(layers, other);
  // Overlap would need a loop in the parent links. The move is given up then, since the
  // destination would be partly cut out with the block.
  for (LayerId o : otherBlock)
    if (block.count(o)) return false;
  std::vector<Value> moved, rest;
  splitOut(layers, block, moved, rest);
  // Positions are counted after the block is removed, and the whole subtree of the sibling is
  // jumped. With the list A, A1, B, where A1 is a child of A, moving A down leaves [B], inserts at
  // 1 and gives B, A, A1.
  auto [first, last] = spanOf(rest, otherBlock);
  Value next = joined(std::move(rest), step < 0 ? first : last + 1, moved);
  return in.change([&](const Value& view) { return view.set("layers", next); },
                   {"move:" + idString(id)});
}

Outcome moveLayerTo(Instance& in, LayerId id, LayerId target, Placement placement, bool record) {
  const Value* layer = in.findLayer(id);
  if (!layer) return layerNotFound(id);
  const Value* targetLayer = in.findLayer(target);
  if (!targetLayer) return layerNotFound(target);
  if (locked(*layer)) return notDone("Layer " + idString(id) + " is locked.");
  const Value& layers = in.layers();
  IdSet block = subtree(layers, id);
  // The block includes the layer itself, so this also rejects a layer as its own target. Going on
  // would make a parent loop, and the target would be missing from `rest`.
  if (block.count(target))
    return notDone("Layer " + idString(target) + " is inside the layer being moved.");
  if (placement == Placement::Into && model::layerKind(*targetLayer) != model::kNull)
    return notDone("Only a null layer can take layers inside it.");

  // Before and After make the layer a sibling of the target by taking over its parent, or by
  // having none.
  std::optional<LayerId> parent =
      placement == Placement::Into ? std::optional<LayerId>(target) : parentOf(*targetLayer);
  Value movedLayer =
      parent ? layer->set("parent", static_cast<double>(*parent)) : layer->erase("parent");
  std::vector<Value> moved, rest;
  splitOut(layers, block, moved, rest);
  // Only the top of the block gets a new parent; its descendants still point at layers that move
  // with them.
  for (Value& m : moved)
    if (layerIdOf(m) == id) m = movedLayer;
  // Before inserts at the target's row and After one row below it. Into goes behind the last row
  // of the target's subtree: with the target at 0 and its child at 1, the block lands at 2.
  std::size_t at = spanOf(rest, IdSet{target}).first;
  if (placement == Placement::After) ++at;
  if (placement == Placement::Into)
    at = spanOf(rest, subtree(Value::array(rest), target)).second + 1;
  Value next = joined(std::move(rest), at, moved);
  // Without a record the list goes straight in through setProject, and matte references are
  // repaired here from the old and new lists.
  if (record)
    in.change([&](const Value& view) { return view.set("layers", next); },
              {"moveTo:" + idString(id)});
  else
    in.setProject(in.view().set("layers", model::repairMattes(layers, next)));
  return done();
}

Outcome setLayerParent(Instance& in, LayerId id, std::optional<LayerId> parent) {
  const Value* layer = in.findLayer(id);
  if (!layer) return layerNotFound(id);
  if (locked(*layer)) return notDone("Layer " + idString(id) + " is locked.");
  // Removing a parent tests for the field itself, so a `parent` entry can be erased whatever it
  // holds.
  if (parent ? parentOf(*layer) == parent : !layer->contains("parent"))
    return notDone("The layer already has this parent.");
  if (parent) {
    if (!in.findLayer(*parent)) return layerNotFound(*parent);
    // The subtree contains the layer itself, so this stops both self-parenting and a parent chosen
    // from its own descendants; either one would close a loop.
    if (subtree(in.layers(), id).count(*parent)) {
      Outcome refused = refuse(in, "不能把图层设为自己的子级");
      refused.value = refused.value.set("ok", false);
      return refused;
    }
  }
  in.changeLayer(id, [&](const Value& l) {
    return parent ? l.set("parent", static_cast<double>(*parent)) : l.erase("parent");
  });
  return done();
}

}  // namespace qm::core
