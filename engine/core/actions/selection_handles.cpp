/*
 * Applies a drag of the selection box to the selected layers at the current frame. Both actions
 * measure the selection, collect each layer's own and parent transforms, let the model compute the
 * new ones, and write these into a copy of the layer list that is committed once. A layer that
 * cannot be read or written ends the action before the commit, so the drag takes effect as a whole
 * or not at all. Results are paired with the collected layers by position, so both lists must keep
 * the same order.
 */
#include "engine/core/actions/selection_handles.h"

#include "engine/core/actions/transform_fields.h"
#include "engine/core/commands/define.h"
#include "engine/model/geometry_selection.h"
#include "engine/model/keyframes.h"
#include "engine/model/transform.h"
#include "engine/model/transform_handles.h"

namespace qm::core::actions {

namespace {

constexpr const char* kNoCanvasTransform = "所选图层包含暂不支持画布变换的内容";

// A selected layer's own transform and its parent's world transform.
struct Selected {
  LayerId id = 0;
  model::LayerTransform own;
  // Empty only for a layer without a parent; a parent that cannot be resolved makes
  // selectedTransforms fail instead.
  std::optional<model::LayerTransform> parentWorld;
  bool isNull = false;
};

std::optional<std::vector<Selected>> selectedTransforms(const Instance& in,
                                                        const model::SelectionGeometry& sel,
                                                        double frame) {
  std::vector<Selected> out;
  // Goes by the layers the geometry reports, not by selectedIds, so the transforms match the box
  // that was measured.
  for (const auto& s : sel.layers) {
    const Value* layer = in.findLayer(s.id);
    if (!layer) return std::nullopt;
    auto own = model::layerTransformAt(*layer, frame);
    if (!own) return std::nullopt;
    // Layer type 3 is a null layer; a missing type reads as -1 and so counts as not null.
    Selected t{s.id, *own, std::nullopt, model::numberOr((*layer)["ty"], -1) == 3};
    if ((*layer)["parent"].is_number()) {
      const Value* parent = in.findLayer(static_cast<LayerId>((*layer)["parent"].as_number()));
      // A parent number that names no layer is a failure. Treating the layer as parentless would
      // place it in the wrong space.
      if (!parent) return std::nullopt;
      t.parentWorld = model::worldTransform(*parent, frame, in.layers());
      if (!t.parentWorld) return std::nullopt;
    }
    out.push_back(t);
  }
  return out;
}

// The transform with its position moved to `position` and, when given, its
// scale (fractions) and rotation written at the frame.
std::optional<Value> withTransform(const Value& ks, const Selected& was, model::Point position,
                                   std::optional<model::Point> scale,
                                   std::optional<double> rotation, double frame) {
  // movePositionAt takes an offset, so the wanted position is turned into a difference: going from
  // x = 40 to x = 100 passes 60.
  auto next =
      movePositionAt(ks, frame, position.x - was.own.position.x, position.y - was.own.position.y);
  if (!next) return std::nullopt;
  if (scale) {
    // Starts from the present values so that a third component survives, and grows a shorter list
    // to two. Fractions become percent: 1.5 is stored as 150.
    std::vector<double> s = model::valueAtFrame(ks["s"], frame);
    s.resize(std::max<std::size_t>(s.size(), 2));
    s[0] = scale->x * 100;
    s[1] = scale->y * 100;
    // The old scale can still be read from ks, because movePositionAt replaces only the position.
    next = next->set("s", model::setValueAtFrame(ks["s"], frame, s));
  }
  if (rotation) next = next->set("r", model::setValueAtFrame(ks["r"], frame, {*rotation}));
  return next;
}

// The callback ignores the value it is given, so the composition must not change between reading
// the view and this call.
Outcome commit(Instance& in, const Value& next, const std::optional<std::string>& mergeKey) {
  CommitOptions options;
  options.mergeKey = mergeKey;
  options.imagesUntouched = true;
  in.change([&](const Value&) -> std::optional<Value> { return next; }, options);
  return Outcome::ok();
}

}  // namespace

Outcome resizeSelectedLayers(Instance& in, std::string_view handleName, model::Point drag,
                             bool uniform, bool fromCentre,
                             const std::optional<std::string>& mergeKey) {
  if (!in.activeDocument()) return noDocument();
  auto handle = model::handleFromName(handleName);
  if (!handle)
    return Outcome::fail(kInvalidInput, "Unknown handle \"" + std::string(handleName) + "\".",
                         "input.handle");
  double frame = in.frame();
  auto sel = model::selectionGeometry(in.view(), in.state.selectedIds, frame);
  // A selection that cannot be measured and a layer that cannot be read both end in the same
  // refusal.
  auto layers = sel ? selectedTransforms(in, *sel, frame) : std::nullopt;
  if (!layers) return refuse(in, kNoCanvasTransform);
  std::vector<model::ResizeTarget> targets;
  for (const Selected& s : *layers) targets.push_back({s.id, s.own, s.parentWorld, s.isNull});
  model::MultiResize r =
      model::resizeSelection(sel->combined, targets, *handle, drag, uniform, fromCentre);
  if (!r.refusal.empty())
    return refuse(in, "旋转图层或组暂不支持多选非等比缩放，请按住 Shift 等比缩放");
  Value view = in.view();
  // A working copy: set returns a new value, so leaving the loop early does not touch the
  // document.
  Value list = view["layers"];
  for (std::size_t k = 0; k < r.layers.size(); ++k) {
    // The ids come from layers found earlier in this call, so the index is used without a check.
    auto index = in.layerIndex(r.layers[k].id);
    auto ks = withTransform(list[*index]["ks"], (*layers)[k], r.layers[k].position,
                            r.layers[k].scale, std::nullopt, frame);
    if (!ks) return refuse(in, kNoCanvasTransform);
    list = list.set(*index, list[*index].set("ks", *ks));
  }
  return commit(in, view.set("layers", list), mergeKey);
}

Outcome rotateSelectedLayers(Instance& in, model::Point centre, model::Point start,
                             model::Point current, bool snap,
                             const std::optional<std::string>& mergeKey) {
  if (!in.activeDocument()) return noDocument();
  double frame = in.frame();
  auto sel = model::selectionGeometry(in.view(), in.state.selectedIds, frame);
  auto layers = sel ? selectedTransforms(in, *sel, frame) : std::nullopt;
  if (!layers) return refuse(in, kNoCanvasTransform);
  // Unlike resizing, turning does not pass on which layers are null layers.
  std::vector<model::RotateTarget> targets;
  for (const Selected& s : *layers) targets.push_back({s.id, s.own, s.parentWorld});
  model::MultiRotate r = model::rotateSelection(centre, targets, start, current, snap);
  if (!r.refusal.empty()) return refuse(in, "父级为非等比缩放或镜像时暂不支持旋转");
  Value view = in.view();
  Value list = view["layers"];
  for (std::size_t k = 0; k < r.layers.size(); ++k) {
    auto index = in.layerIndex(r.layers[k].id);
    // No scale is passed, so a turn writes position and rotation only.
    auto ks = withTransform(list[*index]["ks"], (*layers)[k], r.layers[k].position, std::nullopt,
                            r.layers[k].rotation, frame);
    if (!ks) return refuse(in, kNoCanvasTransform);
    list = list.set(*index, list[*index].set("ks", *ks));
  }
  return commit(in, view.set("layers", list), mergeKey);
}

}  // namespace qm::core::actions
