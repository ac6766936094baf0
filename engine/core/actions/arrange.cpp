/*
 * Shifts layers so that they line up or are evenly spaced. The model computes one delta per layer,
 * a new view is built with the positions edited, and that view is committed as a single change.
 * The menu actions work on the current selection and playhead and leave a notice, while
 * moveLayersBy takes ready deltas and a frame and just reports whether it worked.
 */
#include "engine/core/actions/arrange.h"

#include <cmath>
#include <set>

#include "engine/core/actions/transform_fields.h"
#include "engine/core/commands/define.h"
#include "engine/model/geometry_json.h"
#include "engine/model/geometry_selection.h"

namespace qm::core::actions {

namespace {

constexpr double kNoMove = 1e-6;

bool allStill(const std::vector<model::LayerDelta>& deltas) {
  for (const auto& d : deltas)
    if (std::abs(d.dx) > kNoMove || std::abs(d.dy) > kNoMove) return false;
  return true;
}

// The view with every layer's position moved by its delta at the frame; none
// when one of the positions cannot be edited.
std::optional<Value> moved(const Value& view, const std::vector<model::LayerDelta>& deltas,
                           double frame) {
  // Each pass edits the result of the one before, and the caller's view stays as it was. One
  // missing layer or uneditable position discards the whole result, so a move is never half
  // applied.
  Value layers = view["layers"];
  for (const auto& d : deltas) {
    auto index = model::layerIndex(layers, d.id);
    if (!index) return std::nullopt;
    auto ks = movePositionAt(layers[*index]["ks"], frame, d.dx, d.dy);
    if (!ks) return std::nullopt;
    layers = layers.set(*index, layers[*index].set("ks", *ks));
  }
  return view.set("layers", layers);
}

Outcome apply(Instance& in, const std::optional<Value>& next, const char* refusal) {
  if (!next) return refuse(in, refusal);
  CommitOptions options;
  options.imagesUntouched = true;
  // The callback ignores the value it is given, because next was already built from the current
  // view.
  in.change([&](const Value&) -> std::optional<Value> { return *next; }, options);
  return Outcome::ok();
}

}  // namespace

Outcome align(Instance& in, std::string_view modeName) {
  if (!in.activeDocument()) return noDocument();
  auto mode = model::alignModeFromName(modeName);
  if (!mode)
    return Outcome::fail(kInvalidInput, "Unknown alignment \"" + std::string(modeName) + "\".",
                         "input.mode");
  const double frame = in.frame();
  auto deltas = model::alignDeltas(in.view(), in.state.selectedIds, frame, *mode);
  const char* refusal = "所选图层包含暂不支持对齐的内容";
  if (!deltas) return refuse(in, refusal);
  // Layers already in place get a notice but no commit, so no empty change is made.
  if (allStill(*deltas)) {
    in.setNotice("图层已经对齐");
    return Outcome::ok();
  }
  Outcome out = apply(in, moved(in.view(), *deltas, frame), refusal);
  // A refusal is not a failed outcome, so this test keeps the success notice from replacing the
  // refusal's own message.
  if (!out.value.contains("refused"))
    in.setNotice(deltas->size() > 1 ? "已对齐所选图层" : "已对齐到画布");
  return out;
}

Outcome distribute(Instance& in, bool horizontal) {
  if (!in.activeDocument()) return noDocument();
  // Repeated ids count once: a selection of 4, 4 and 7 holds two layers and is refused.
  std::set<LayerId> distinct(in.state.selectedIds.begin(), in.state.selectedIds.end());
  if (distinct.size() < 3) return refuse(in, "分布需要选中至少 3 个图层");
  const double frame = in.frame();
  auto deltas = model::distributeDeltas(in.view(), in.state.selectedIds, frame, horizontal);
  const char* refusal = "所选图层包含暂不支持分布的内容";
  if (!deltas) return refuse(in, refusal);
  if (allStill(*deltas)) {
    in.setNotice("图层已经等距分布");
    return Outcome::ok();
  }
  Outcome out = apply(in, moved(in.view(), *deltas, frame), refusal);
  if (!out.value.contains("refused")) in.setNotice("已等距分布所选图层");
  return out;
}

Value selectedGeometry(const Instance& in) {
  if (in.state.selectedIds.empty()) return Value();
  auto geometry = model::selectionGeometry(in.view(), in.state.selectedIds, in.frame());
  return geometry ? model::selectionGeometryJson(*geometry) : Value();
}

// Has no check for tiny deltas, so the caller filters them first, as the agent's applyMoves does.
bool moveLayersBy(Instance& in, const std::vector<model::LayerDelta>& deltas, double frame) {
  auto next = moved(in.view(), deltas, frame);
  if (!next) return false;
  CommitOptions options;
  options.imagesUntouched = true;
  return in.change([&](const Value&) -> std::optional<Value> { return *next; }, options);
}

}  // namespace qm::core::actions
