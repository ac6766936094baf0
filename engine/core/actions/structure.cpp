/*
 * Makes structural edits to a composition, such as grouping, splitting, precomposing and setting
 * mattes. The usual path is to check the document and the ids, let the model compute a whole new
 * composition, commit it, and then set the scale link, the selection and the notice. The order
 * matters: refusals come before the commit and so leave the composition as it was, while links and
 * selection may name layers that exist only after it. Entering a precomposition differs, as it
 * moves the editor to another composition instead of committing a new one.
 */
#include "engine/core/actions/structure.h"

#include <algorithm>
#include <unordered_set>

#include "engine/core/commands/define.h"
#include "engine/model/create.h"
#include "engine/model/geometry_selection.h"
#include "engine/model/ids.h"
#include "engine/model/layer_ops.h"
#include "engine/model/mattes.h"
#include "engine/model/messages.h"
#include "engine/model/transform.h"

namespace qm::core::actions {

namespace {

// Returns the error for the first unknown id, or nothing when all exist. Callers rely on it when
// they dereference findLayer for the same ids.
std::optional<Outcome> missingLayer(const Instance& in, const std::vector<LayerId>& ids) {
  for (LayerId id : ids)
    if (!in.findLayer(id)) return layerNotFound(id);
  return std::nullopt;
}

Outcome notPrecomposition(LayerId id) {
  return Outcome::fail(kInvalidInput, "Layer " + idString(id) + " is not a precomposition.",
                       "input.id");
}

// Commits a composition computed up front from the current view.
void commitComp(Instance& in, const Value& comp, CommitOptions options = {}) {
  // The current value is ignored, so a change made after comp was computed would be overwritten.
  in.change([&](const Value&) -> std::optional<Value> { return comp; }, options);
}

// Runs on the model's result, when the new layer's id is known. Without a name, or with an id that
// is not in the list, comp comes back as it is.
Value withLayerName(const Value& comp, LayerId id, const std::optional<std::string>& name) {
  if (!name) return comp;
  auto index = model::layerIndex(comp["layers"], id);
  return index ? comp.set_in({"layers", *index, "nm"}, *name) : comp;
}

Value idValue(LayerId id) { return Value(static_cast<double>(id)); }

// The model reports a refusal as catalogue text; the notice wants its key.
std::string precomposeRefusalKey(const std::string& error) {
  // Translates each known key and compares the result with the error; text that matches neither is
  // passed on unchanged.
  for (const char* key : {"请先选择要预合成的图层", "所选图层包含位于选区外的父级"})
    if (error == model::tr(key)) return key;
  return error;
}

}  // namespace

Outcome groupSelection(Instance& in, const std::vector<LayerId>& ids, double frame,
                       const std::optional<std::string>& name) {
  if (!in.activeDocument()) return noDocument();
  if (auto missing = missingLayer(in, ids)) return *missing;
  // missingLayer finds nothing wrong with an empty list, so that case is caught here.
  if (ids.empty()) return refuse(in, "请先选择要打的图层");
  const Value& view = in.view();
  auto geometry = model::selectionGeometry(view, ids, frame);
  if (!geometry) return refuse(in, "所选图层包含暂不支持打组的内容");
  // A layer whose ancestor is selected too moves with that ancestor.
  std::vector<LayerId> members;
  for (const auto& l : geometry->layers) members.push_back(l.id);
  model::Point centre = geometry->combined.center;
  // The centre is measured on the canvas, so when the first member has a parent it is converted
  // into that parent's space. If the parent's world transform is a plain shift by (100, 50), a
  // centre of (160, 90) becomes (60, 40).
  if (auto parentId = model::parentOf(*in.findLayer(members.front()))) {
    const Value* parent = in.findLayer(*parentId);
    auto world = parent ? model::worldTransform(*parent, frame, view["layers"]) : std::nullopt;
    if (world) centre = model::canvasToLayer(*world, centre);
  }
  auto grouped = model::groupLayers(view, members, {centre.x, centre.y, 0});
  if (!grouped) return refuse(in, "所选图层包含位于选区外的父级");
  LayerId groupId = grouped->groupId;
  CommitOptions options;
  options.imagesUntouched = true;
  commitComp(in, withLayerName(grouped->comp, groupId, name), options);
  in.setScaleLink(groupId, true);
  in.setSelection({groupId});
  in.setNotice("已打组，⌘⇧G 解散");
  return Outcome::ok(Value::object({{"id", idValue(groupId)}}));
}

Outcome ungroupSelection(Instance& in, const std::vector<LayerId>& ids) {
  if (!in.activeDocument()) return noDocument();
  if (auto missing = missingLayer(in, ids)) return *missing;
  // Layers of other kinds are passed over. A repeated id is taken once, because the loop below
  // would try to dissolve the same group again.
  std::vector<LayerId> groups;
  for (LayerId id : ids)
    if (model::layerKind(*in.findLayer(id)) == model::kNull &&
        std::find(groups.begin(), groups.end(), id) == groups.end())
      groups.push_back(id);
  if (groups.empty()) return refuse(in, "请选择一个组");
  Value comp = in.view();
  // Each group is dissolved in the result of the one before. comp is a local copy until the
  // commit, so one refusal drops the whole action.
  for (LayerId id : groups) {
    auto next = model::ungroupLayer(comp, id);
    if (!next) return refuse(in, "组含动画或非等比缩放，暂不支持解散");
    comp = *next;
  }
  CommitOptions options;
  options.imagesUntouched = true;
  commitComp(in, comp, options);
  in.setSelection({});
  in.setNotice("已解散组");
  // The ids returned are those of the dissolved groups, not of their former children.
  return Outcome::ok(Value::object({{"ids", idList(groups)}}));
}

Outcome addNullLayer(Instance& in) {
  if (!in.activeDocument()) return noDocument();
  const Value& view = in.view();
  LayerId id = model::nextLayerId(view["layers"]);
  // The null layer is placed at the canvas centre: (960, 540) in a 1920 by 1080 composition.
  Value layer = model::createNullLayer(
      id, in.duration(), {model::numberOr(view["w"], 0) / 2, model::numberOr(view["h"], 0) / 2, 0});
  CommitOptions options;
  options.imagesUntouched = true;
  commitComp(in, view.set("layers", view["layers"].insert(0, layer)), options);
  in.setScaleLink(id, true);
  in.setSelection({id});
  in.setNotice("已新建空对象图层");
  return Outcome::ok(Value::object({{"id", idValue(id)}}));
}

Outcome splitLayer(Instance& in, std::optional<LayerId> id, double frame) {
  if (!in.activeDocument()) return noDocument();
  // An id from the caller wins; without one the primary layer is split.
  if (!id) id = in.primary();
  if (!id) return refuse(in, "请先选择一个图层");
  auto index = in.layerIndex(*id);
  if (!index) return layerNotFound(*id);
  const Value& view = in.view();
  // Tested apart from splitLayerAt so that the user gets the actual reason; the refusal after it
  // speaks only of the time range, groups and parents.
  if (model::isMatteSource(view["layers"], *index))
    return refuse(in, "轨道遮罩来源暂不支持拆分，请先移除引用");
  auto split = model::splitLayerAt(view, *id, frame);
  if (!split)
    return refuse(in, "无法拆分：请把播放头移到图层时间范围内；组和带子级的父图层暂不支持");
  // The new part takes over the link state of the layer it was split from, on or off.
  bool linked = in.scaleLinked(*id);
  CommitOptions options;
  options.imagesUntouched = true;
  commitComp(in, split->comp, options);
  in.setScaleLink(split->layerId, linked);
  in.setSelection({split->layerId});
  in.setNotice("已在当前帧拆分图层");
  return Outcome::ok(Value::object({{"id", idValue(split->layerId)}}));
}

Outcome precomposeSelection(Instance& in, const std::vector<LayerId>& ids,
                            const std::optional<std::string>& name) {
  if (!in.activeDocument()) return noDocument();
  if (auto missing = missingLayer(in, ids)) return *missing;
  const Value& view = in.view();
  const Value& layers = view["layers"];
  // A matte pair split across the precomposition boundary would lose its matte.
  std::vector<LayerId> moving = model::withDescendants(layers, ids);
  // Descendants move along with their parents, so they count in the pair test: if layer 2 is a
  // child of the chosen layer 1, a matte on 2 needs its source inside as well.
  std::unordered_set<LayerId> selected(moving.begin(), moving.end());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (!model::matteModeOf(layers[i])) continue;
    auto source = model::matteSourceIndex(layers, i);
    // A matte whose source cannot be found has no pair to break.
    if (!source) continue;
    bool matted = selected.count(model::layerIdOf(layers[i]).value_or(0)) > 0;
    bool sourced = selected.count(model::layerIdOf(layers[*source]).value_or(0)) > 0;
    // Refuses when exactly one of the two is in the set; both inside or both outside keeps the
    // pair together.
    if (matted != sourced) return refuse(in, "请同时选择轨道遮罩及其来源，再进行预合成");
  }
  // The model gets the ids as the caller gave them; the widened list serves only the matte test
  // above.
  model::PrecomposeResult result = model::precomposeLayers(view, ids);
  if (!result.comp) return refuse(in, precomposeRefusalKey(result.error));
  CommitOptions options;
  options.imagesUntouched = true;
  commitComp(in, withLayerName(*result.comp, result.layerId, name), options);
  in.setScaleLink(result.layerId, true);
  in.setSelection({result.layerId});
  // Selected keys may belong to layers that have just moved into the new asset, so they are
  // dropped.
  in.state.selectedKeys.clear();
  in.setNotice("已预合成 {0}，双击图层名可进入编辑", {result.assetId});
  return Outcome::ok(
      Value::object({{"layerId", idValue(result.layerId)}, {"assetId", result.assetId}}));
}

Outcome expandPrecompLayer(Instance& in, LayerId id) {
  if (!in.activeDocument()) return noDocument();
  auto index = in.layerIndex(id);
  if (!index) return layerNotFound(id);
  const Value& view = in.view();
  const Value& layer = view["layers"][*index];
  if (model::layerKind(layer) != model::kPrecomp) return notPrecomposition(id);
  // Effects, masks and mattes act on the precomposition as one picture, which separate layers
  // could not reproduce, so each must be removed first. An effects array counts by its length; a
  // value of another type refuses just by being there.
  const Value& effects = layer["ef"];
  if (effects.is_array() ? !effects.empty() : layer.contains("ef"))
    return refuse(in, "请先移除该预合成的图层效果");
  const Value& masks = layer["masksProperties"];
  // The hasMask flag decides only when there is no mask array; an empty array is let through even
  // with the flag set.
  if (masks.is_array() ? !masks.empty() : model::truthy(layer["hasMask"]))
    return refuse(in, "请先移除该预合成的蒙版");
  // Both directions count: this layer using a matte, and another layer using this one as its
  // source.
  if (model::matteModeOf(layer) || model::isMatteSource(view["layers"], *index))
    return refuse(in, "请先移除该预合成的轨道遮罩关系");
  auto expanded = model::expandPrecomp(view, id);
  if (!expanded) return refuse(in, "该预合成包含时间重映射、动画变换或非等比缩放，暂不支持解散");
  // Taken before the commit, because view refers to the instance's current composition, which the
  // commit changes.
  std::size_t before = view["layers"].size();
  CommitOptions options;
  options.mergeKey = "expand:" + idString(id);
  options.imagesUntouched = true;
  commitComp(in, *expanded, options);
  const Value& now = in.layers();
  // One layer gave way to count others: 5 layers before and 7 after give 7 + 1 - 5 = 3, read from
  // the old position onwards.
  std::size_t count = now.size() + 1 - before;
  std::vector<LayerId> replaced;
  for (std::size_t k = 0; k < count; ++k)
    if (auto lid = model::layerIdOf(now[*index + k])) replaced.push_back(*lid);
  // Nothing is left at this index when the precomposition was last in the list and held no layers.
  if (*index < now.size())
    in.setSelection({model::layerIdOf(now[*index]).value_or(0)});
  else
    in.setSelection({});
  in.setNotice("已解散预合成，内部图层现在可以直接编辑");
  return Outcome::ok(Value::object({{"ids", idList(replaced)}}));
}

Outcome enterPrecomp(Instance& in, LayerId id) {
  if (!in.activeDocument()) return noDocument();
  const Value* layer = in.findLayer(id);
  if (!layer) return layerNotFound(id);
  if (model::layerKind(*layer) != model::kPrecomp) return notPrecomposition(id);
  // The step is added to a copy and resolved first, so a missing source leaves the current path as
  // it is.
  CompositionPath path = in.state.compPath;
  const Value& ref = (*layer)["refId"];
  if (ref.is_string()) path.emplace_back(ref.as_string());
  if (!ref.is_string() || !model::resolveCompositionPath(in.documentProject(), path))
    return refuse(in, "该预合成的来源不在文件中，无法进入");
  in.setCompPath(path);
  in.setNotice("已进入合成 {0}", {path.back()});
  json::ArrayBuilder list;
  for (const std::string& step : path) list.push(Value(step));
  return Outcome::ok(Value::object({{"compPath", list.build()}}));
}

Outcome setLayerMatte(Instance& in, int mode, std::optional<LayerId> source) {
  if (!in.activeDocument()) return noDocument();
  auto id = in.primary();
  if (!id || !in.findLayer(*id)) return refuse(in, "请先选择一个图层");
  if (source && !in.findLayer(*source)) return layerNotFound(*source);
  const Value& view = in.view();
  const Value& layers = view["layers"];
  std::size_t index = *in.layerIndex(*id);
  // A locked layer is left alone, and the call still reports success without a notice.
  if (model::truthy(layers[index]["locked"])) return Outcome::ok();
  auto next = model::setTrackMatte(view, *id, mode, source);
  // The cause is worked out only after a failure. Without a given source, the mode is set on a
  // temporary copy of the layers, so that matteSourceIndex finds the source this mode would use.
  if (!next) {
    // Why the source is refused, as far as the user can fix it.
    auto sourceIndex =
        source ? in.layerIndex(*source)
               : model::matteSourceIndex(layers.set(index, layers[index].set("tt", mode)), index);
    if (sourceIndex && *sourceIndex == index) return refuse(in, "选择另一个图层作为遮罩来源。");
    if (sourceIndex && model::truthy(layers[*sourceIndex]["hd"]))
      return refuse(in, "所选遮罩来源已隐藏，请先显示该图层。");
    return refuse(in, "请选择可用的轨道遮罩来源");
  }
  CommitOptions options;
  options.imagesUntouched = true;
  commitComp(in, *next, options);
  // Mode 0 has its own notice; for the others mode is used directly as an index into matteModes().
  if (mode == 0)
    in.setNotice("已关闭轨道遮罩");
  else
    in.setNotice("已启用{0}", {std::string(model::matteModes()[mode].label)});
  return Outcome::ok();
}

}  // namespace qm::core::actions
