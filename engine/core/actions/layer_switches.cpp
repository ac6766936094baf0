/*
 * Works out new values for a layer's hidden and locked flags, or its in and out points, and hands
 * them to the Instance as one edit. setLayerSwitches builds the new layer, and the changed
 * descendants of a null, as separate values first, so a refusal or a request that changes nothing
 * leaves the document as it was. The map hiddenWithNull ties a hide to a later show: hiding stores
 * which descendants were already hidden, and showing reads that entry and drops it.
 * setLayerTimeRanges applies a list of ranges in one change, then moves the times of selected keys
 * by the same amounts.
 */
#include "engine/core/actions/layer_switches.h"

#include <algorithm>

#include "engine/core/commands/define.h"
#include "engine/model/layer_ops.h"
#include "engine/model/mattes.h"
#include "engine/model/messages.h"

namespace qm::core {

namespace {

using model::truthy;

bool hidden(const Value& layer) { return truthy(layer["hd"]); }
bool locked(const Value& layer) { return truthy(layer["locked"]); }

std::string layerName(const Value& layer) {
  std::string name(layer["nm"].as_string());
  return name.empty() ? model::tr("图层") : name;
}

// Where a null's hide remembers its children: per document, composition and null.
std::string hideMemoryKey(const Instance& in, LayerId id) {
  // Newlines separate the three parts and each composition step ends in a slash: document "d1"
  // with path a, b gives "d1\na/b/\n" followed by the layer id.
  std::string key;
  if (const Document* d = in.activeDocument()) key = d->id;
  key += '\n';
  for (const std::string& comp : in.state.compPath) key += comp + "/";
  return key + '\n' + idString(id);
}

}  // namespace

Outcome setLayerSwitches(Instance& in, LayerId id, const Switches& switches, bool record,
                         std::optional<std::string> mergeKey) {
  const Value* current = in.findLayer(id);
  if (!current) return layerNotFound(id);
  // True only for the step from unlocked to locked, so locking a layer twice neither cancels a
  // drag nor clears its selected keys again.
  const bool locking = switches.locked.value_or(false) && !locked(*current);
  // A drag on the layer ends before the lock, its edits put back.
  if (locking && in.state.interaction == Interaction::Drag &&
      std::find(in.state.selectedIds.begin(), in.state.selectedIds.end(), id) !=
          in.state.selectedIds.end())
    in.cancelInteraction();
  // Cancelling the drag can replace the document, so the pointer from before it must not be used
  // any further.
  current = in.findLayer(id);
  if (!current) return layerNotFound(id);
  // A copy, kept as the old state that `self` is compared with at the end.
  const Value layer = *current;
  const Value& layers = in.layers();
  const std::size_t index = *in.layerIndex(id);

  Value self = layer;
  std::vector<std::pair<std::size_t, Value>> children;  // list index, new layer
  std::optional<Notice> notice;
  std::optional<std::vector<std::pair<LayerId, bool>>> remember;
  bool forget = false;
  const std::string memoryKey = hideMemoryKey(in, id);

  // The two flags have opposite senses, so equal values mean there is work to do: visible=false on
  // a layer with hidden=false hides it, while visible=true there changes nothing.
  if (switches.visible && hidden(layer) == *switches.visible) {
    const bool hide = !*switches.visible;
    // A null's visibility carries its descendants with it.
    std::vector<LayerId> below;
    if (model::layerKind(layer) == model::kNull) {
      // withDescendants returns the given layer too; it is taken out because `self` carries its
      // change.
      below = model::withDescendants(layers, {id});
      std::erase(below, id);
    }
    if (hide) {
      // A hidden matte source would silently stop masking: refuse, as the matte dialog does.
      std::vector<LayerId> shown{id};
      // Descendants that are already hidden are not checked, since this call does not change them.
      for (LayerId child : below)
        if (!hidden(*in.findLayer(child))) shown.push_back(child);
      for (LayerId l : shown)
        if (model::isMatteSource(layers, *in.layerIndex(l)))
          return refuse(in, "该图层正在作为轨道遮罩来源，请先移除引用");
      self = self.set("hd", true);
      // Set even when there are no descendants, so an older entry under the same key is replaced
      // by an empty list.
      remember.emplace();
      for (LayerId child : below) {
        const Value& c = *in.findLayer(child);
        // Both states are stored, but only a descendant that was visible gets rewritten.
        remember->emplace_back(child, hidden(c));
        if (!hidden(c)) children.emplace_back(*in.layerIndex(child), c.set("hd", true));
      }
      if (below.empty())
        notice = Notice{"已隐藏 {0}", {layerName(layer)}};
      else
        notice =
            Notice{"已隐藏 {0} 及 {1} 个子图层", {layerName(layer), std::to_string(below.size())}};
    } else {
      self = self.set("hd", false);
      // A child hidden before the null was hidden stays hidden.
      auto memory = in.hiddenWithNull.find(memoryKey);
      // Without a stored entry wasHidden stays false, so showing the null then reveals each hidden
      // descendant.
      for (LayerId child : below) {
        bool wasHidden = false;
        if (memory != in.hiddenWithNull.end())
          for (const auto& [cid, h] : memory->second)
            if (cid == child) wasHidden = h;
        const Value& c = *in.findLayer(child);
        if (hidden(c) && !wasHidden)
          children.emplace_back(*in.layerIndex(child), c.set("hd", false));
      }
      forget = true;
      notice = Notice{"已显示 {0}", {layerName(layer)}};
    }
  }
  // Works on `self`, so a call that sets both switches ends up as one new layer value.
  if (switches.locked) {
    if (*switches.locked && !locked(self))
      self = self.set("locked", true);
    else if (!*switches.locked && locked(self))
      self = self.erase("locked");  // unlocked layers carry no `locked` at all
  }
  if (self.identical(layer) && children.empty()) return Outcome::ok(Value::object({{"ok", false}}));

  // One layer alone is a one-layer edit; a null with children rewrites those too.
  auto withChildren = [&](const Value& view) {
    // The indices were taken before the edit and stay valid here, because set replaces entries
    // without moving them.
    Value next = view["layers"].set(index, self);
    for (auto& [i, child] : children) next = next.set(i, child);
    return view.set("layers", next);
  };
  if (record) {
    // Only flags on layers already in the list change, which is what the two options below state.
    CommitOptions options;
    options.mergeKey = std::move(mergeKey);
    options.imagesUntouched = true;
    options.sameLayerOrder = true;
    if (children.empty())
      in.changeLayer(
          id, [&](const Value&) { return self; }, options);
    else
      in.change(withChildren, options);
  } else {
    in.setProject(withChildren(in.view()));
  }

  // Stored after the edit instead of while it is worked out, so a refused hide leaves an earlier
  // entry intact.
  if (remember) in.hiddenWithNull[memoryKey] = std::move(*remember);
  if (forget) in.hiddenWithNull.erase(memoryKey);
  if (locking) {
    // Keys of a locked layer cannot be edited, and neither can its path.
    std::erase_if(in.state.selectedKeys, [&](const KeyRef& k) { return k.layerId == id; });
    if (in.primary() == id) in.state.pathMode = false;
    in.touch();
  }
  if (notice) in.setNotice(notice->key, notice->args);
  return Outcome::ok(Value::object({{"ok", true}}));
}

Outcome setLayerTimeRanges(Instance& in, const std::vector<TimeRange>& ranges,
                           std::optional<std::string> mergeKey) {
  std::vector<LayerId> changed;
  std::vector<std::pair<LayerId, double>> shifted;
  CommitOptions options;
  options.mergeKey = std::move(mergeKey);
  options.sameLayerOrder = true;
  options.imagesUntouched = true;
  bool committed = in.change(
      [&](const Value& view) -> std::optional<Value> {
        Value layers = view["layers"];
        for (const TimeRange& r : ranges) {
          // The index comes from the instance but is used on the working list; that holds because
          // the loop replaces layers in place. If an id occurs twice, the second range starts from
          // the result of the first.
          auto index = in.layerIndex(r.id);
          if (!index) continue;
          const Value& layer = layers[*index];
          if (locked(layer) || (layer["ip"] == Value(r.ip) && layer["op"] == Value(r.op))) continue;
          Value next = layer;
          // A layer without a numeric `ip` gets delta 0 and so is not shifted. Otherwise, moving
          // from 10 to 25 gives 15, which is applied to the layer and later to its selected keys.
          const double delta = r.ip - model::numberOr(layer["ip"], r.ip);
          if (r.move && delta != 0) {
            next = model::shiftLayerTime(layer, delta).layer;
            shifted.emplace_back(r.id, delta);
          }
          // Both points are set last, so the requested values stand whatever the shift did to
          // them.
          layers = layers.set(*index, next.set("ip", r.ip).set("op", r.op));
          if (std::find(changed.begin(), changed.end(), r.id) == changed.end())
            changed.push_back(r.id);
        }
        return view.set("layers", layers);
      },
      options);
  // When nothing was committed the selected keys must keep their times, so the function leaves
  // before adjusting them.
  if (!committed) return Outcome::ok(Value::object({{"ids", Value::array()}}));
  // Selected keys ride along with the layers they moved with.
  for (KeyRef& key : in.state.selectedKeys)
    for (const auto& [layerId, delta] : shifted)
      if (key.layerId == layerId && key.time) *key.time += delta;
  if (!shifted.empty()) in.touch();
  return Outcome::ok(Value::object({{"ids", idList(changed)}}));
}

}  // namespace qm::core
