// The properties the agent tools address by name: a layer's transform and the
// size of a shape layer's single native rectangle or ellipse.
#pragma once

#include <string>
#include <vector>

#include "engine/json/value.h"

namespace qm::agent {

using json::Value;

struct TransformProperty {
  const char* name;       // "position", "anchor", "scale", "rotation", "opacity", "size"
  std::string path;       // its property path in the layer ("p", "shapes.0.it.0.s")
  const Value* property;  // the property object
};

// Those of the six the layer has as editable properties, in that order.
// Position may carry spatial tangents; the others may not.
std::vector<TransformProperty> transformProperties(const Value& layer);

}  // namespace qm::agent
