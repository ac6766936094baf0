// The parts of a shape layer under a point: which geometry item (and in which nested
// groups) a canvas press lands on, and the extent of a group, for picking shape groups and
// path items inside complex shape layers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/model/geometry.h"

namespace qm::model {

struct ShapePart {
  std::vector<std::size_t> groupPath;  // indices from `shapes` through each group's `it`
  std::size_t item = 0;                // the geometry item in its innermost list
  bool isPath = false;
};

// The topmost visible geometry of a shape list under a layer-space point: inside a filled
// closed outline, or within `tolerance` (layer units) plus the stroke of its outline.
std::optional<ShapePart> shapePartAt(const Value& shapes, double frame, Point local,
                                     double tolerance);

// The layer-space extent of the outlines inside the group at `groupPath`; none when empty.
std::optional<Bounds> shapeGroupBounds(const Value& shapes, double frame,
                                       const std::vector<std::size_t>& groupPath);

// Whether the group path `path` is `group` itself or lies inside it.
bool insideGroup(const std::vector<std::size_t>& path, const std::vector<std::size_t>& group);

// "shapes.a.it.b" for the group path [a, b].
std::string groupPropertyPath(const std::vector<std::size_t>& groupPath);

}  // namespace qm::model
