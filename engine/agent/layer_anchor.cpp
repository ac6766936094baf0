/*
 * Gives a layer a new anchor and shifts its position to compensate, so the artwork does not appear
 * to move. moveAnchor first refuses layers whose transform it cannot compensate, then settles the
 * target point, samples anchor, position, scale and rotation at the frame, and writes the new
 * anchor and position to a copy. Each refusal or failed write returns the input layer with an
 * error, so a half-finished move never reaches the caller.
 */
#include "engine/agent/layer_anchor.h"

#include <cmath>
#include <string>

#include "engine/model/anchor.h"
#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"
#include "engine/model/layer_ops.h"
#include "engine/model/matrix.h"
#include "engine/model/property_path.h"

namespace qm::agent {

namespace {

AnchorMove refused(const Value& layer, const char* code, std::string message) {
  return {layer, {}, {}, Error{code, std::move(message), ""}};
}

bool finiteAll(const std::vector<double>& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// Times are compared exactly, so a key at a fractional time is found only when the frame has that
// same fraction.
bool hasKeyAt(const Value& prop, double frame) {
  for (const Value& key : model::keysOf(prop).items())
    if (model::keyTime(key) == frame) return true;
  return false;
}

}  // namespace

AnchorMove moveAnchor(const Value& view, const Value& layer, const Value* anchor,
                      const Value* preset, const WriteAt& at) {
  // Compensation maps the anchor change through a plain 2D transform; depth,
  // auto-orient and stretched time change that mapping.
  if (model::truthy(layer["ddd"]) || model::truthy(layer["ao"]) ||
      (layer.contains("sr") && model::numberOr(layer["sr"], 1) != 1))
    return refused(layer, "UNSUPPORTED_LAYER",
                   "Anchor compensation requires a 2D layer without auto-orient or time stretch.");
  const Value& ks = layer["ks"];
  const Value* a = ks.find("a");
  const Value* p = ks.find("p");
  if (!model::isEditableProperty(a))
    return refused(layer, "UNSUPPORTED_PROPERTY",
                   "This layer does not have an editable anchor transform.");
  // Position passes a wider test than the anchor, because a curved path can still be shifted as a
  // whole or changed at one of its existing keys.
  if (!model::isAnimatableProperty(p))
    return refused(layer, "UNSUPPORTED_PROPERTY",
                   "This layer does not have an editable position transform.");
  const Value* s = ks.find("s");
  const Value* r = ks.find("r");
  auto animated = [](const Value* prop) { return prop && model::isAnimated(*prop); };
  // Without a frame the whole position is shifted by one constant amount, which can only be right
  // when anchor, scale and rotation do not change over time.
  if (!at.explicitFrame && (animated(a) || animated(s) || animated(r)))
    return refused(layer, "FRAME_REQUIRED",
                   "Supply an absolute frame when anchor, scale, or rotation is animated.");
  // A key on a curved motion path keeps its tangents; a new one would bend the path.
  if (at.explicitFrame && !model::isEditableProperty(p) && !hasKeyAt(*p, at.frame))
    return refused(layer, "UNSUPPORTED_PROPERTY",
                   "Use an existing position key to move the anchor at a frame on a spatial "
                   "motion path.");

  model::Point target;
  // An explicit anchor wins over a preset, and the artwork bounds are then not needed at all.
  if (anchor) {
    target = {(*anchor)[0].as_number(), (*anchor)[1].as_number()};
  } else {
    auto bounds = model::anchorBounds(view, layer, at.frame);
    auto which = model::anchorPresetFromName(preset ? preset->as_string() : "");
    if (!bounds || !which)
      return refused(layer, "UNSUPPORTED_LAYER",
                     "This layer has no supported artwork bounds. Supply an explicit layer-local "
                     "anchor.");
    target = model::anchorPresetPoint(*bounds, *which);
  }

  const char* noTransform =
      "This layer does not have a supported 2D transform for anchor "
      "compensation.";
  if (!model::isEditableProperty(s) || !model::isEditableProperty(r))
    return refused(layer, "UNSUPPORTED_PROPERTY", noTransform);
  std::vector<double> oldAnchor = model::valueAtFrame(*a, at.frame);
  std::vector<double> oldPosition = model::valueAtFrame(*p, at.frame);
  std::vector<double> scale = model::valueAtFrame(*s, at.frame);
  std::vector<double> rotation = model::valueAtFrame(*r, at.frame);
  // The size checks protect the indexing below, and the finite checks keep NaN and infinity out of
  // the values that get written.
  if (oldAnchor.size() < 2 || oldPosition.size() < 2 || scale.size() < 2 || rotation.empty() ||
      !finiteAll(oldAnchor) || !finiteAll(oldPosition) || !finiteAll(scale) ||
      !finiteAll(rotation) || scale[0] == 0 || scale[1] == 0)
    return refused(layer, "UNSUPPORTED_PROPERTY", noTransform);

  // A layer point q lands on P + R(θ)((q - A) * S): moving A to N keeps every
  // q in place when P moves by R(θ)((N - A) * S).
  model::Point change{(target.x - oldAnchor[0]) * scale[0] / 100,
                      (target.y - oldAnchor[1]) * scale[1] / 100};
  // Moving the anchor from [10, 10] to [60, 30] at scale [200, 50] gives a change of [100, 10];
  // with no rotation the position moves by exactly that.
  model::Point delta = model::rotateVector(change, rotation[0]);
  // Starting from the sampled lists keeps a third component as it was, since only the first two
  // are overwritten.
  AnchorMove out{layer, oldAnchor, oldPosition, std::nullopt};
  out.anchor[0] = target.x;
  out.anchor[1] = target.y;
  out.position[0] += delta.x;
  out.position[1] += delta.y;
  // The early return applies only without an explicit frame. With one, keys are still written at
  // that frame even if the anchor is already there.
  if (!at.explicitFrame && oldAnchor[0] == target.x && oldAnchor[1] == target.y) return out;

  Value next = layer;
  if (auto e = writeProperty(next, "a", "anchor", out.anchor, at)) return {layer, {}, {}, e};
  if (at.explicitFrame) {
    if (auto e = writeProperty(next, "p", "position", out.position, at)) return {layer, {}, {}, e};
  } else {
    next = next.set_in({"ks", "p"}, model::offsetPosition(*p, delta.x, delta.y));
  }
  out.layer = next;
  return out;
}

}  // namespace qm::agent
