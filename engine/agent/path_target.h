// Which path a path tool works on: a shape path item addressed by its index
// path, a mask path, or the layer's only shape path; and the matrix that maps
// its coordinates onto the composition.
#pragma once

#include <optional>
#include <vector>

#include "engine/agent/tool.h"
#include "engine/model/matrix.h"

namespace qm::agent {

// A shape path item of a layer, depth-first, with its display name (or null).
struct ShapePathEntry {
  std::vector<std::size_t> path;
  Value name;
};
std::vector<ShapePathEntry> listShapePaths(const Value& layer);
Value indexList(const std::vector<std::size_t>& path);

struct PathTarget {
  std::optional<std::size_t> mask;  // a mask path, else a shape path
  std::vector<std::size_t> shapePath;
  Value::Path steps;                 // where the path property sits in the layer
  const Value* property = nullptr;   // inside the layer it was found in
  std::vector<const Value*> groups;  // the shape groups above a shape path
};
struct PathTargetLookup {
  PathTarget target;
  std::optional<Error> error;
};

// The path named by `shapePath` or `maskIndex` (exactly one of them), with
// its property checked to be a directly editable path.
PathTargetLookup namedPathTarget(const Value& layer, const Value* shapePath,
                                 const Value* maskIndex);

// What the editing tools work on: the named path, or with neither field the
// layer's only shape path.
PathTargetLookup editablePathTarget(const Value& layer, const Value& input);

// Layer space of the path (inside its groups) to composition space at the
// frame; none when a transform on the way cannot be mapped.
std::optional<model::Matrix> pathMatrix(const Instance& in, const Value& layer,
                                        const PathTarget& target, double frame);
inline ToolOutcome unmappableTransform() {
  return toolError("UNSUPPORTED_TRANSFORM",
                   "The path transform cannot be mapped to the composition at this frame. Use "
                   "coordinateSpace: local.");
}

// `shapePath` or `maskIndex` as a result member.
json::Member targetMember(const PathTarget& target);

}  // namespace qm::agent
