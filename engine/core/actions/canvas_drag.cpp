/*
 * Turns pointer movement into layer edits. The three drag functions first rewind to the drag's
 * start and then apply the whole movement, so a step replaces the one before it; nudgeSelection
 * builds on the current positions instead. Moving and nudging share movedView, which prepares a
 * complete new view before anything is committed, so a layer that cannot move refuses the whole
 * selection. Resizing and rotating are handed on to the shared selection functions.
 */
#include "engine/core/actions/canvas_drag.h"

#include <algorithm>

#include "engine/core/actions/selection_handles.h"
#include "engine/core/actions/transform_fields.h"
#include "engine/core/commands/define.h"
#include "engine/model/geometry_json.h"
#include "engine/model/geometry_selection.h"
#include "engine/model/snapping.h"
#include "engine/model/transform.h"

namespace qm::core {

namespace {

constexpr const char* kNoCanvasTransform = "所选图层包含暂不支持画布变换的内容";

// The selected layers moved by a canvas displacement; each position moves in
// its parent's space. None when a layer cannot be moved.
std::optional<Value> movedView(const Instance& in, const model::SelectionGeometry& sel,
                               model::Point delta) {
  double frame = in.frame();
  Value view = in.view();
  Value list = view["layers"];
  // Parents are read from the instance, not from the list being built, so the order of the
  // selected layers does not affect the result.
  for (const model::SelectedGeometry& s : sel.layers) {
    auto index = in.layerIndex(s.id);
    if (!index) return std::nullopt;
    const Value& layer = list[*index];
    model::Point local = delta;
    if (auto parentId = model::parentOf(layer)) {
      const Value* parent = in.findLayer(*parentId);
      auto world = parent ? model::worldTransform(*parent, frame, in.layers()) : std::nullopt;
      if (!world) return std::nullopt;
      // The displacement is a direction, so the parent's translation plays no part. Under a parent
      // scaled to 200%, a canvas movement of 10 becomes a local movement of 5.
      local = model::inverseVector(*world, delta);
    }
    auto ks = actions::movePositionAt(layer["ks"], frame, local.x, local.y);
    if (!ks) return std::nullopt;
    list = list.set(*index, layer.set("ks", *ks));
  }
  return view.set("layers", list);
}

// These promises hold because movedView only replaces `ks` in existing layer slots. An edit that
// reorders layers or touches images or mattes must not use them.
CommitOptions oneLayerListEdit() {
  CommitOptions options;
  options.sameLayerOrder = true;
  options.imagesUntouched = true;
  options.sameMattes = true;
  return options;
}

}  // namespace

Outcome dragMoveSelection(Instance& in, model::Point delta, bool axisLock, double zoom) {
  if (!in.activeDocument()) return noDocument();
  if (in.state.interaction != Interaction::Drag)
    return Outcome::fail(kRefused, "No canvas drag is in progress.");
  // `delta` counts from the press, so the rewind has to come before the geometry is read. Without
  // it, steps of 5 and then 8 would move the layers by 13 instead of 8.
  in.rewindDrag();
  double frame = in.frame();
  auto sel = model::selectionGeometry(in.view(), in.state.selectedIds, frame);
  if (!sel) return refuse(in, kNoCanvasTransform);
  // The axis is the one the first movement took, for the rest of the drag.
  if (in.state.dragAxis == model::Axis::None && (delta.x != 0 || delta.y != 0))
    in.state.dragAxis = model::axisLockFor(delta);
  // The first axis is recorded even while the lock is off, so pressing Shift later in the drag
  // locks to that axis rather than to the latest movement.
  model::Axis axis = axisLock ? in.state.dragAxis : model::Axis::None;
  model::Point moved = model::applyAxisLock(delta, axis);
  Value guides = Value::object();
  if (in.state.snapEnabled) {
    // Candidates are gathered once and reused by later steps. The moving layers' ids are passed
    // along so that the selection does not snap to itself.
    if (!in.state.dragSnapLines) {
      std::vector<LayerId> moving;
      for (const auto& s : sel->layers) moving.push_back(s.id);
      in.state.dragSnapLines = model::snapCandidates(in.view(), moving, frame);
    }
    model::SnapResult snapped = model::snapMove(
        *in.state.dragSnapLines, model::geometryBounds(sel->combined), moved, zoom, axis);
    moved = snapped.delta;
    if (snapped.guideX) guides = guides.set("x", *snapped.guideX);
    if (snapped.guideY) guides = guides.set("y", *snapped.guideY);
  }
  auto next = movedView(in, *sel, moved);
  if (!next) return refuse(in, kNoCanvasTransform);
  in.change([&](const Value&) { return *next; }, oneLayerListEdit());
  // The answer carries the movement after axis lock and snapping, which can differ from the
  // pointer's own.
  return Outcome::ok(Value::object({{"delta", model::pointJson(moved)}, {"guides", guides}}));
}

Outcome dragResizeSelection(Instance& in, std::string_view handle, model::Point delta, bool uniform,
                            bool fromCentre) {
  if (!in.activeDocument()) return noDocument();
  if (in.state.interaction != Interaction::Drag)
    return Outcome::fail(kRefused, "No canvas drag is in progress.");
  in.rewindDrag();
  // all_of is true for an empty list, so the emptiness test keeps an empty selection from counting
  // as linked.
  bool linked = !in.state.selectedIds.empty() &&
                std::all_of(in.state.selectedIds.begin(), in.state.selectedIds.end(),
                            [&](LayerId id) { return in.scaleLinked(id); });
  return actions::resizeSelectedLayers(in, handle, delta, uniform || linked, fromCentre,
                                       std::nullopt);
}

Outcome dragRotateSelection(Instance& in, model::Point centre, model::Point start,
                            model::Point current, bool snap) {
  if (!in.activeDocument()) return noDocument();
  if (in.state.interaction != Interaction::Drag)
    return Outcome::fail(kRefused, "No canvas drag is in progress.");
  in.rewindDrag();
  return actions::rotateSelectedLayers(in, centre, start, current, snap, std::nullopt);
}

// Needs no drag in progress and applies neither snapping nor axis lock. An empty selection is a
// success without a change.
Outcome nudgeSelection(Instance& in, model::Point delta) {
  if (!in.activeDocument()) return noDocument();
  if (in.state.selectedIds.empty()) return Outcome::ok();
  auto sel = model::selectionGeometry(in.view(), in.state.selectedIds, in.frame());
  if (!sel) return refuse(in, kNoCanvasTransform);
  auto next = movedView(in, *sel, delta);
  if (!next) return refuse(in, kNoCanvasTransform);
  in.change([&](const Value&) { return *next; }, oneLayerListEdit());
  return Outcome::ok();
}

}  // namespace qm::core
