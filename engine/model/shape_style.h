// Style changes on shape layers: fill and stroke kinds, adding and removing
// paints, listing paints, trim paths and repeaters, nested group transforms.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/layers.h"

namespace qm::model {

enum class PaintFamily { Fill, Stroke };
enum class PaintKind { Solid, Linear, Radial };
std::optional<PaintKind> paintKindFromName(std::string_view name);  // solid, linear, radial

// Changes the fill or stroke of an editable shape layer to another kind. The
// layer itself (identical) when it already has that kind; none when the layer
// is not editable or has no such paint.
std::optional<Value> setPaintKind(const Value& layer, PaintFamily family, PaintKind kind);
// Adds a default fill (before the transform) or stroke (above the fill); the
// layer itself when one exists.
std::optional<Value> addPaint(const Value& layer, PaintFamily family);
// Removes the first fill-family or stroke-family item; none when there is none.
std::optional<Value> removePaint(const Value& layer, PaintFamily family);

struct PaintEntry {
  std::string key;    // index path from `shapes`: ".0.2"
  std::string label;  // the item's name, else its kind's label
  std::string group;  // the enclosing group's name
  std::string ty;
};
// Every fill, stroke, gradient fill and gradient stroke of a shape layer.
std::vector<PaintEntry> listPaints(const Value& layer);

struct InsertedItem {
  Value layer;
  std::string prefix;  // PropertyPath prefix of the new item: "shapes.0.it.3"
};
// Inserts trim paths or a repeater into the first group, depth first, that holds
// a geometry item.
std::optional<InsertedItem> insertTrimPaths(const Value& layer);
std::optional<InsertedItem> insertRepeater(const Value& layer);

// A nested group by its index path (indices into `shapes`, then into each `it`).
using GroupPath = std::vector<std::size_t>;
struct GroupTransform {
  std::vector<double> p{0, 0};
  std::vector<double> s{100, 100};
  double r = 0;
  double o = 100;
};
// The static values of the group's `tr` (defaults where absent); none when the
// path does not name a group.
std::optional<GroupTransform> readGroupTransform(const Value& layer, const GroupPath& path);
// Writes the values into the group's `tr`, appending one when the group has none.
std::optional<Value> writeGroupTransform(const Value& layer, const GroupPath& path,
                                         const GroupTransform& transform);

// Centre and half size of a geometry item at frame 0: a rectangle's or
// ellipse's position and size, the extent of a path's or star's vertices.
struct GeometryExtent {
  double cx, cy, halfWidth, halfHeight;
};
std::optional<GeometryExtent> geometryExtent(const Value& geometry);

}  // namespace qm::model
