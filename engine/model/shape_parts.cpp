/*
 * Finds which geometry item of a shape list lies under a point, and measures how far a group's
 * outlines reach. Both searches walk the contours that shapeContours yields for a frame, each
 * tagged with the group path and item index it came from. The group path can then be turned into a
 * property path for editing.
 */
#include "engine/model/shape_parts.h"

#include <algorithm>

#include "engine/model/hit_test.h"

namespace qm::model {

// The size test keeps std::equal within `path`. [0, 2] lies inside [0], and an empty group
// contains every path.
bool insideGroup(const std::vector<std::size_t>& path, const std::vector<std::size_t>& group) {
  return path.size() >= group.size() && std::equal(group.begin(), group.end(), path.begin());
}

std::optional<ShapePart> shapePartAt(const Value& shapes, double frame, Point local,
                                     double tolerance) {
  if (!shapes.is_array() || shapes.empty()) return std::nullopt;
  // Contours come in list order, and earlier items are drawn on top.
  for (const Contour& c : *shapeContours(shapes, frame, true)) {
    // Points are a flat list of x and y, two numbers each.
    std::size_t count = c.points.size() / 2;
    bool inside = c.filled && c.closed && insideEvenOdd(c.points.data(), count, local);
    if (inside ||
        nearPolyline(c.points.data(), count, c.closed, local, tolerance + c.strokeRadius)) {
      return ShapePart{c.groupPath, c.item, c.isPath};
    }
  }
  return std::nullopt;
}

std::optional<Bounds> shapeGroupBounds(const Value& shapes, double frame,
                                       const std::vector<std::size_t>& groupPath) {
  if (!shapes.is_array() || shapes.empty()) return std::nullopt;
  std::optional<Bounds> out;
  for (const Contour& c : *shapeContours(shapes, frame, true)) {
    if (!insideGroup(c.groupPath, groupPath)) continue;
    // The first contour seeds the box, so the origin is not drawn into it.
    if (!out) {
      out = c.bounds;
      continue;
    }
    out->left = std::min(out->left, c.bounds.left);
    out->top = std::min(out->top, c.bounds.top);
    out->right = std::max(out->right, c.bounds.right);
    out->bottom = std::max(out->bottom, c.bounds.bottom);
  }
  return out;
}

std::string groupPropertyPath(const std::vector<std::size_t>& groupPath) {
  std::string out = "shapes";
  for (std::size_t k = 0; k < groupPath.size(); ++k)
    out += (k == 0 ? "." : ".it.") + std::to_string(groupPath[k]);
  return out;
}

}  // namespace qm::model
