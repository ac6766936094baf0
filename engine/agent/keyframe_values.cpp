/*
 * Turns a property name and a number or list into a key written on a layer. findProperty matches
 * the name against what the layer offers, completeValue checks the numbers against the components
 * sampled at the frame and fills in the rest, and writeKey stores the result and returns a new
 * layer. No state is kept between the calls. writeKey does no range checks of its own, so its
 * value should have gone through completeValue first.
 */
#include "engine/agent/keyframe_values.h"

#include <algorithm>
#include <string>

#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"

namespace qm::agent::keyvalues {

namespace {

Error unsupported(std::string message) {
  return Error{"UNSUPPORTED_PROPERTY", std::move(message), ""};
}
Error invalid(std::string message) { return Error{core::kInvalidInput, std::move(message), ""}; }

// A bare number becomes a list of one, so a caller that insists on an array has to test the given
// value itself.
std::vector<double> numbersGiven(const Value& given) {
  if (given.is_number()) return {given.as_number()};
  std::vector<double> out;
  for (const Value& v : given.items()) out.push_back(v.as_number());
  return out;
}

// A rounded rectangle cannot have a radius beyond half of a side: the renderer
// would draw the corners overlapping.
Value clampRoundness(const Value& layer, const std::string& sizePath,
                     const std::vector<double>& size) {
  if (size.size() < 2) return layer;
  std::string roundPath = sizePath.substr(0, sizePath.size() - 1) + "r";  // "...it.N.s" -> ".r"
  const Value* round = model::propertyAt(layer, roundPath);
  // An animated roundness, or one whose value is not a plain number, is left as it is.
  if (!round || model::truthy((*round)["a"]) || !(*round)["k"].is_number()) return layer;
  double r = (*round)["k"].as_number();
  // A size of 100 by 40 gives a limit of 20: a radius of 30 is lowered to 20, while one of 15
  // stays.
  double limit = std::max(0.0, std::min(size[0], size[1]) / 2);
  if (r <= limit) return layer;
  return model::setPropertyAt(layer, roundPath, round->set("k", limit)).value_or(layer);
}

}  // namespace

Found findProperty(const Value& layer, std::string_view name) {
  for (const TransformProperty& p : transformProperties(layer))
    if (p.name == name) return {p, std::nullopt};
  if (name == "size")
    return {std::nullopt,
            unsupported("Width and height require a single editable rectangle or ellipse.")};
  return {std::nullopt,
          unsupported("This layer does not have an editable " + std::string(name) + " transform.")};
}

std::optional<Error> completeValue(std::string_view name, const std::vector<double>& sampled,
                                   const Value& given, std::vector<double>& out) {
  std::vector<double> in = numbersGiven(given);
  std::string n(name);
  if (name == "size") {
    bool fits = sampled.size() >= 2 && given.is_array() && in.size() == 2;
    for (double v : in) fits = fits && v >= 1 && v <= 16384;
    if (!fits) return invalid("Size requires [width,height] between 1 and 16384 pixels.");
  } else if (name == "rotation" || name == "opacity") {
    if (sampled.size() != 1 || in.size() != 1) return invalid(n + " requires one value.");
    if (name == "opacity" && (in[0] < 0 || in[0] > 100))
      return invalid("Opacity must be between 0 and 100.");
  } else {
    bool fits = (sampled.size() == 2 || sampled.size() == 3) && given.is_array() &&
                in.size() >= 2 && in.size() <= sampled.size();
    if (!fits)
      return invalid(n + " requires two values, with a third for a three-component transform.");
  }
  out = in;
  // With [10, 20, 5] sampled and [1, 2] given, the result is [1, 2, 5], so the third component
  // keeps the value it has at that frame.
  for (std::size_t i = in.size(); i < sampled.size(); ++i) out.push_back(sampled[i]);
  return std::nullopt;
}

Value writeKey(const Value& layer, const TransformProperty& property, double frame,
               const std::vector<double>& value) {
  const Value* prop = model::propertyAt(layer, property.path);
  if (!prop) return layer;
  // The key is added before the value is set, so the value lands on a key at this very frame.
  Value next = model::setValueAtFrame(model::addKeyframeAt(*prop, frame), frame, value);
  Value out = model::setPropertyAt(layer, property.path, std::move(next)).value_or(layer);
  return std::string_view(property.name) == "size" ? clampRoundness(out, property.path, value)
                                                   : out;
}

}  // namespace qm::agent::keyvalues
