// Key toggles at a frame: transform keys of one or several layers, path keys
// (path items, mask paths, single-path layers) and text document keys.
#include <algorithm>
#include <cmath>

#include "engine/core/actions/keyframes.h"
#include "engine/core/commands/define.h"
#include "engine/model/keyframes.h"
#include "engine/model/path_property.h"
#include "engine/model/property_path.h"
#include "engine/model/text_keys.h"

namespace qm::core::keyframes {

namespace {

bool locked(const Value& layer) { return layer["locked"].as_bool(false); }

// Times are compared exactly, with no tolerance, so the caller must pass the same time it stores
// in the KeyRef. A null property has no key.
bool keyedAt(const Value* prop, double t) {
  if (!prop) return false;
  for (const Value& key : model::keysOf(*prop).items())
    if (model::keyTime(key) == t) return true;
  return false;
}

// The transform tracks the timeline offers: position may follow a spatial
// curve, the others must be plain numbers or number lists.
bool transformKeyable(const Value& layer, const std::string& key) {
  const Value* prop = layer["ks"].find(key);
  return key == "p" ? model::isAnimatableProperty(prop) : model::isEditableProperty(prop);
}

// The layer with its transform key at t added or removed.
Value withTransformKey(const Value& layer, const std::string& key, double t, bool enabled) {
  // The property is dereferenced without a test, so callers must first have passed the layer
  // through transformKeyable.
  const Value* prop = model::propertyAt(layer, key);
  Value next = enabled ? model::addKeyframeAt(*prop, t) : model::removeKeyframeAt(*prop, t);
  // If the property cannot be written, the layer comes back unchanged.
  return model::setPropertyAt(layer, key, std::move(next)).value_or(layer);
}

Value enabledResult(bool enabled) { return Value::object({{"enabled", enabled}}); }

// Commits one layer's toggled key; the key toggled on becomes the key
// selection, the one toggled off leaves it.
Outcome commitToggle(Instance& in, LayerId id, const KeyRef& ref, bool hadKey, const Value& next) {
  // The layer must be in the open composition, since its index is used unchecked. The index stays
  // right inside the commit because toggling a key moves no layer.
  std::size_t index = *in.layerIndex(id);
  bool committed = in.changeKeyLayers({ref}, [&](const Value& view) -> std::optional<Value> {
    return view.set("layers", view["layers"].set(index, next));
  });
  // When the commit does not go through, the result is still a success, but it reports the state
  // from before the toggle and the key selection is left alone.
  if (!committed) return Outcome::ok(enabledResult(hadKey));
  if (hadKey)
    std::erase(in.state.selectedKeys, ref);
  else
    in.state.selectedKeys = {ref};
  in.touch();
  return Outcome::ok(enabledResult(!hadKey));
}

// Returns the outcome to stop with, or nothing when there is a document and a primary layer; after
// that, callers may dereference both primary() and primaryLayer().
std::optional<Outcome> needPrimary(Instance& in) {
  if (!in.activeDocument()) return noDocument();
  if (!in.primaryLayer()) return refuse(in, "请先选择一个图层");
  return std::nullopt;
}

Outcome unsupported(LayerId id, const std::string& what) {
  return Outcome::fail(kUnsupportedProperty, "Layer " + idString(id) + " " + what + ".");
}

// The index path of a selected path item ([group, ..., item]) as a PropertyPath.
std::optional<std::string> itemPathProperty(const Value& indexPath) {
  // An empty path is turned down because it would give "shapes.ks", which names no item.
  if (!indexPath.is_array() || indexPath.empty()) return std::nullopt;
  std::string out = "shapes";
  std::size_t n = 0;
  for (const Value& step : indexPath.items()) {
    // One step that is not a number voids the whole path. The first index follows "shapes" and
    // later ones go through `it`: [0, 2, 1] becomes "shapes.0.it.2.it.1.ks".
    if (!step.is_number()) return std::nullopt;
    out += (n++ == 0 ? "." : ".it.") + model::numberText(step.as_number());
  }
  return out + ".ks";
}

}  // namespace

Outcome toggleKey(Instance& in, const std::string& key) {
  if (auto stop = needPrimary(in)) return *stop;
  LayerId id = *in.primary();
  const Value& layer = *in.primaryLayer();
  if (!transformKeyable(layer, key))
    return unsupported(id, "has no keyable transform \"" + key + "\"");
  // The frame is used as it is, whereas the path and text toggles round it to a whole frame.
  double t = in.frame();
  bool hadKey = keyedAt(model::propertyAt(layer, key), t);
  return commitToggle(in, id, KeyRef{id, key, t}, hadKey, withTransformKey(layer, key, t, !hadKey));
}

Outcome setTimelineTransformKeys(Instance& in, const std::string& key,
                                 const std::vector<LayerId>& ids, double frame, bool enabled) {
  if (!in.activeDocument()) return noDocument();
  std::vector<KeyRef> touched;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const Value* layer = in.findLayer(ids[i]);
    if (!layer) {
      // An unknown id fails the whole call before anything is committed, and the error field
      // points at its place in the list, such as "input.ids[1]".
      Outcome fail = layerNotFound(ids[i]);
      fail.error->field = "input.ids[" + std::to_string(i) + "]";
      return fail;
    }
    KeyRef ref{ids[i], key, frame};
    // Locked layers and layers without a keyable track are passed over silently. A repeated id is
    // taken once, so ids [4, 4] yield one change and one entry in the result.
    if (locked(*layer) || !transformKeyable(*layer, key) ||
        std::find(touched.begin(), touched.end(), ref) != touched.end())
      continue;
    // Only layers whose state differs from the wanted one are touched, so asking again for the
    // same state commits nothing.
    if (keyedAt(model::propertyAt(*layer, key), frame) != enabled) touched.push_back(ref);
  }
  Value none = Value::array();
  if (touched.empty()) return Outcome::ok(Value::object({{"added", none}, {"removed", none}}));
  bool committed = in.changeKeyLayers(touched, [&](const Value& view) -> std::optional<Value> {
    Value layers = view["layers"];
    for (const KeyRef& ref : touched) {
      std::size_t index = *in.layerIndex(ref.layerId);
      // Each round edits the list left by the round before. Replacing an item does not shift the
      // others, so the indices looked up in the instance still fit.
      layers = layers.set(index, withTransformKey(layers[index], key, frame, enabled));
    }
    return view.set("layers", layers);
  });
  if (!committed) return Outcome::ok(Value::object({{"added", none}, {"removed", none}}));
  // Added keys replace the key selection; removed keys are only taken out of it, and other
  // selected keys stay.
  if (enabled) {
    in.state.selectedKeys = touched;
  } else {
    std::erase_if(in.state.selectedKeys, [&](const KeyRef& k) {
      return std::find(touched.begin(), touched.end(), k) != touched.end();
    });
  }
  in.touch();
  Value list = keyRefsJson(touched);
  return Outcome::ok(
      Value::object({{"added", enabled ? list : none}, {"removed", enabled ? none : list}}));
}

Outcome toggleTimelineTransformKeys(Instance& in, const std::string& key) {
  if (auto stop = needPrimary(in)) return *stop;
  double t = in.frame();
  // Keys are removed only when every eligible layer has one at this frame. With two of three
  // layers keyed, the first toggle adds the third key and the next removes all three.
  bool all = true, any = false;
  for (LayerId id : in.state.selectedIds) {
    const Value* layer = in.findLayer(id);
    if (!layer || locked(*layer) || !transformKeyable(*layer, key)) continue;
    any = true;
    all = all && keyedAt(model::propertyAt(*layer, key), t);
  }
  if (!any) {
    Value none = Value::array();
    return Outcome::ok(Value::object({{"added", none}, {"removed", none}}));
  }
  return setTimelineTransformKeys(in, key, in.state.selectedIds, t, !all);
}

Outcome togglePathKey(Instance& in) {
  if (!in.activeDocument()) return noDocument();
  // The path being node-edited: a selected path item, else the mask being
  // edited, else the primary layer's only path.
  LayerId id = 0;
  std::optional<std::string> prop;
  const Value& item = in.state.shapePath;
  // A selected path whose layer is not found here is ignored, and the choice moves on to the mask
  // or the primary layer.
  if (item.is_object() && in.findLayer(idOf(item["layerId"]))) {
    id = idOf(item["layerId"]);
    // Once a selected path item is found there is no fallback: an unusable index path ends as
    // unsupported rather than keying some other path.
    prop = itemPathProperty(item["path"]);
  } else if (auto stop = needPrimary(in)) {
    return *stop;
  } else if (in.state.maskIndex) {
    return toggleMaskPathKey(in, static_cast<std::size_t>(*in.state.maskIndex));
  } else {
    id = *in.primary();
    prop = model::singlePathPropertyPath(*in.primaryLayer());
  }
  const Value& layer = *in.findLayer(id);
  const Value* property = prop ? model::propertyAt(layer, *prop) : nullptr;
  // Rounded once and then used for the toggle, the KeyRef and the lookup, so all of them mean the
  // same key: at frame 12.4 that is 12.
  double t = std::round(in.frame());
  std::optional<Value> toggled = property ? model::togglePathKey(*property, t) : std::nullopt;
  if (!toggled) return unsupported(id, "has no editable path to key");
  return commitToggle(in, id, KeyRef{id, *prop, t}, keyedAt(property, t),
                      *model::setPropertyAt(layer, *prop, *toggled));
}

Outcome toggleMaskPathKey(Instance& in, std::size_t maskIndex) {
  if (auto stop = needPrimary(in)) return *stop;
  LayerId id = *in.primary();
  const Value& layer = *in.primaryLayer();
  // Checked before the property path is built: with two masks, index 2 is already refused. A layer
  // without masks refuses every index.
  if (maskIndex >= layer["masksProperties"].size())
    return Outcome::fail(kNotFound,
                         "Layer " + idString(id) + " has no mask " + std::to_string(maskIndex) +
                             " (masks are counted from 0).",
                         "input.index");
  std::string prop = "masksProperties." + std::to_string(maskIndex) + ".pt";
  const Value* property = model::propertyAt(layer, prop);
  double t = std::round(in.frame());
  std::optional<Value> toggled = property ? model::togglePathKey(*property, t, true) : std::nullopt;
  if (!toggled) return unsupported(id, "has no editable path in that mask");
  return commitToggle(in, id, KeyRef{id, prop, t}, keyedAt(property, t),
                      *model::setPropertyAt(layer, prop, *toggled));
}

Outcome toggleTextKey(Instance& in) {
  if (auto stop = needPrimary(in)) return *stop;
  LayerId id = *in.primary();
  const Value& layer = *in.primaryLayer();
  double t = std::round(in.frame());
  // toggleTextKeyAt returns the whole layer, not just the property as the path toggles do, so its
  // result is committed directly. Other kinds of layer end as unsupported.
  std::optional<Value> toggled =
      model::layerKind(layer) == model::kText ? model::toggleTextKeyAt(layer, t) : std::nullopt;
  if (!toggled) return unsupported(id, "has no editable text document");
  bool hadKey = false;
  // The entries of `k` are searched only when the text is animated. For static text hadKey stays
  // false, so the toggle is reported as a key switched on.
  if (model::isTextAnimated(layer))
    for (const Value& key : layer["t"]["d"]["k"].items())
      hadKey = hadKey || model::keyTime(key) == t;
  return commitToggle(in, id, KeyRef{id, "t.d", t}, hadKey, *toggled);
}

}  // namespace qm::core::keyframes
