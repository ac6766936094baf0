/*
 * Edits transform values of the primary layer at the current frame: one component of a property,
 * the scale link, or the anchor by preset. updateProp builds the whole next ks value, with the
 * linked scale axis or the position that balances an anchor move, and commits it once.
 * movePositionAt is the shared step for shifting a position and needs no instance, so other
 * actions can use it on any ks value.
 */
#include "engine/core/actions/transform_fields.h"

#include <algorithm>
#include <cmath>

#include "engine/core/commands/define.h"
#include "engine/model/anchor.h"
#include "engine/model/keyframes.h"
#include "engine/model/matrix.h"
#include "engine/model/property_path.h"

namespace qm::core::actions {

namespace {

// Scales smaller than this count as zero, because the linked axis is found by dividing by the old
// value.
constexpr double kZeroScale = 1e-9;

// The scale at the frame, 100% on both axes when the layer has none.
std::vector<double> scaleAt(const Value& ks, double frame) {
  if (!ks["s"].is_object()) return {100, 100};
  // A single value stands for both axes: [80] becomes [80, 80], and an empty list becomes [100,
  // 100].
  std::vector<double> s = model::valueAtFrame(ks["s"], frame);
  while (s.size() < 2) s.push_back(s.empty() ? 100 : s.front());
  return s;
}

std::string mergeKeyFor(LayerId id, std::string_view key, std::string_view field) {
  return "prop:" + idString(id) + ":" + std::string(key) + ":" + std::string(field);
}

}  // namespace

std::optional<Value> movePositionAt(const Value& ks, double frame, double dx, double dy) {
  const Value& p = ks["p"];
  // Adds the offsets to the leading components and writes the result back at the frame, keeping
  // any further component. It fails when the property is not animatable or has fewer components
  // than offsets.
  auto shift = [&](const Value& prop, std::initializer_list<double> by) -> std::optional<Value> {
    if (!model::isAnimatableProperty(prop)) return std::nullopt;
    std::vector<double> v = model::valueAtFrame(prop, frame);
    if (v.size() < by.size()) return std::nullopt;
    std::size_t k = 0;
    for (double d : by) v[k++] += d;
    return model::setValueAtFrame(prop, frame, v);
  };
  if (model::truthy(p["s"])) {  // x and y stored apart
    // Both shifts must succeed before either is stored, so the position is never half moved.
    auto x = shift(p["x"], {dx});
    auto y = shift(p["y"], {dy});
    if (!x || !y) return std::nullopt;
    return ks.set("p", p.set("x", *x).set("y", *y));
  }
  auto moved = shift(p, {dx, dy});
  if (!moved) return std::nullopt;
  return ks.set("p", *moved);
}

Outcome updateProp(Instance& in, std::string_view key, std::size_t component, double value) {
  if (!in.activeDocument()) return noDocument();
  const Value* layer = in.primaryLayer();
  if (!layer) return refuse(in, "请先选择一个图层");
  LayerId id = *in.primary();
  // A locked layer keeps its place; only its opacity stays editable.
  if (model::truthy((*layer)["locked"]) && key != "o") return Outcome::ok();
  const Value& ks = (*layer)["ks"];
  const Value& prop = ks[key];
  // A missing property, a component out of range or an unchanged value ends here or just below as
  // a success without a commit.
  if (!prop.is_object() || !model::isAnimatableProperty(prop)) return Outcome::ok();
  const double frame = in.frame();
  std::vector<double> current = model::valueAtFrame(prop, frame);
  if (component >= current.size()) return Outcome::ok();
  // Clamped before the comparison, so entering 120 at an opacity of 100 changes nothing.
  if (key == "o") value = std::clamp(value, 0.0, 100.0);
  if (current[component] == value) return Outcome::ok();
  std::vector<double> next = current;
  next[component] = value;

  // Only the first two components are linked, which keeps 1 - component a valid index for the
  // other axis.
  bool linked = key == "s" && component < 2 && current.size() >= 2 && in.scaleLinked(id);
  if (linked) {
    double old = current[component];
    if (std::abs(old) < kZeroScale)
      return refuse(in, "缩放为零时无法联动，请先解除链接并设置非零值");
    // Keeps the ratio of the axes: with a scale of (50, 80), setting x to 100 gives y = 80 * 100 /
    // 50 = 160.
    next[1 - component] = current[1 - component] * value / old;
  }
  Value nextKs = ks.set(std::string(key), model::setValueAtFrame(prop, frame, next));

  // Without a parent, moving the anchor moves the position by the same amount
  // on the canvas, so the layer stays where it is.
  if (key == "a" && !model::parentOf(*layer) && current.size() >= 2) {
    std::vector<double> s = scaleAt(ks, frame);
    double r = ks["r"].is_object() ? model::valueAtFrame(ks["r"], frame).front() : 0;
    // The anchor is in layer units, so its change is scaled and then turned to get the canvas
    // move: 10 units at 200% make 20, turned by r.
    model::Point change{(next[0] - current[0]) * s[0] / 100, (next[1] - current[1]) * s[1] / 100};
    model::Point move = model::rotateVector(change, r);
    // Works on nextKs, not ks, so the new anchor value is kept beside the moved position.
    if (auto moved = movePositionAt(nextKs, frame, move.x, move.y)) nextKs = *moved;
  }

  CommitOptions options;
  // Linked edits of either axis share one key, such as prop:3:s:linked; unlinked ones are keyed by
  // component, such as prop:3:s:0.
  options.mergeKey = mergeKeyFor(id, key, linked ? "linked" : std::to_string(component));
  options.imagesUntouched = true;
  in.changeLayer(
      id, [&](const Value& l) -> std::optional<Value> { return l.set("ks", nextKs); }, options);
  return Outcome::ok();
}

Outcome toggleScaleLink(Instance& in) {
  if (!in.activeDocument()) return noDocument();
  const Value* layer = in.primaryLayer();
  if (!layer) return refuse(in, "请先选择一个图层");
  LayerId id = *in.primary();
  bool linked = in.scaleLinked(id);
  // Only switching the link on needs a scale other than zero; switching it off has no such
  // condition.
  if (!linked) {
    std::vector<double> s = scaleAt((*layer)["ks"], in.frame());
    if (std::abs(s[0]) < kZeroScale || std::abs(s[1]) < kZeroScale)
      return refuse(in, "缩放为零时无法联动，请先设置非零值");
  }
  in.setScaleLink(id, !linked);
  return Outcome::ok(Value::object({{"linked", !linked}}));
}

Outcome setAnchorPreset(Instance& in, std::string_view presetName) {
  if (!in.activeDocument()) return noDocument();
  auto preset = model::anchorPresetFromName(presetName);
  if (!preset)
    return Outcome::fail(kInvalidInput,
                         "Unknown anchor preset \"" + std::string(presetName) + "\".",
                         "input.preset");
  const Value* layer = in.primaryLayer();
  if (!layer) return refuse(in, "请先选择一个图层");
  LayerId id = *in.primary();
  // Stays empty for a locked layer, which therefore gets the same refusal as a layer the preset
  // cannot be applied to.
  std::optional<Value> next;
  if (!model::truthy((*layer)["locked"]))
    next = model::applyAnchorPreset(in.view(), *layer, in.frame(), *preset);
  if (!next) return refuse(in, "当前图层暂不支持锚点预设");
  // A preset that leaves the layer as it is makes neither a commit nor a notice.
  if (next->identical(*layer)) return Outcome::ok();
  CommitOptions options;
  options.imagesUntouched = true;
  // The notice depends on what changeLayer returns, so it is not shown when the change did not go
  // through.
  if (in.changeLayer(
          id, [&](const Value&) -> std::optional<Value> { return *next; }, options))
    in.setNotice("已更新锚点");
  return Outcome::ok();
}

}  // namespace qm::core::actions
