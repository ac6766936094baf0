// The values the property keyframe tools write: finding a transform or native
// size property by its agent name, checking and completing a key's value
// against the value the property has at that frame, and writing it as a key.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/agent/properties.h"
#include "engine/agent/tool.h"

namespace qm::agent::keyvalues {

struct Found {
  std::optional<TransformProperty> property;
  std::optional<Error> error;  // UNSUPPORTED_PROPERTY
};
// "position", "anchor", "scale", "rotation", "opacity" or "size" of the layer.
Found findProperty(const Value& layer, std::string_view name);

// The value to write for `given` (a number or a list of numbers), completed
// with the further components of `sampled`; INVALID_INPUT when it does not fit.
std::optional<Error> completeValue(std::string_view name, const std::vector<double>& sampled,
                                   const Value& given, std::vector<double>& out);

// The layer with a key at the frame holding the value. A size write also
// lowers a static rectangle roundness to at most half of each side.
Value writeKey(const Value& layer, const TransformProperty& property, double frame,
               const std::vector<double>& value);

}  // namespace qm::agent::keyvalues
