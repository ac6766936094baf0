// Writing a value into one property of a layer at a frame, the way the
// editing tools write every numeric property: the property must be an
// editable value, the given components replace the leading ones of the value
// sampled at the frame, a keyframed property needs an explicit frame, and an
// explicit frame writes a key.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/agent/tool.h"
#include "engine/agent/write_at.h"

namespace qm::agent {

// The property with the value written; `label` names it in the refusals
// ("This layer does not have an editable corner radius.").
std::optional<Error> writePropertyValue(Value& property, const std::vector<double>& given,
                                        const WriteAt& at, std::string_view label);
// The same on the property at a dotted path of the layer (a missing property
// is refused like a non-editable one).
std::optional<Error> writeLayerProperty(Value& layer, std::string_view path,
                                        const std::vector<double>& given, const WriteAt& at,
                                        std::string_view label);

// The numbers of an input value: a number or a list of numbers.
std::vector<double> inputNumbers(const Value& v);

}  // namespace qm::agent
