// Canvas geometry as JSON, the one shape every command answers it in.
#pragma once

#include "engine/model/geometry.h"
#include "engine/model/geometry_selection.h"

namespace qm::model {

Value pointJson(Point p);                      // {x, y}
Value boundsJson(const Bounds& b);             // {left, top, right, bottom}
Value matrixJson(const Matrix& m);             // {a, b, c, d, e, f}
Value transformJson(const LayerTransform& t);  // {position, anchor, scale, rotation, matrix?}
// {type, transform, center, size, path?, pathBounds?, radius, strokeRadius,
// corners, bounds, alignmentBounds?}
Value geometryJson(const LayerGeometry& g);
// {layers: [{id, geometry}], combined}
Value selectionGeometryJson(const SelectionGeometry& s);

}  // namespace qm::model
