// Fill and stroke items of an imported SVG shape: colours, gradients (mapped into the
// shape's coordinates) and dashes.
#pragma once

#include <optional>
#include <vector>

#include "engine/json/value.h"
#include "engine/model/matrix.h"

namespace qm::model {

using json::Value;

struct SvgPaintContext {
  const Value& gradients;  // the tree's resolved gradients by id
  // The shape's bounds in its own coordinates (for objectBoundingBox gradients).
  std::optional<Bounds> ownBounds;
  // Own coordinates to the coordinates the items are written in.
  Matrix toItems;
  bool* partial;
};

// The `fl`/`gf` item of a shape node, or none (no fill, or a dropped paint).
std::optional<Value> svgFillItem(const Value& node, const SvgPaintContext& ctx);
// The `st`/`gs` item; `widthScale` multiplies the width and the dashes.
std::optional<Value> svgStrokeItem(const Value& node, const SvgPaintContext& ctx,
                                   double widthScale);

// Start and end of a linear gradient mapped by m: lines of equal colour stay
// perpendicular to the direction, so the direction goes through the inverse
// transpose of m's linear part.
std::optional<std::pair<Point, Point>> mapLinearGradient(Point p1, Point p2, const Matrix& m);

}  // namespace qm::model
