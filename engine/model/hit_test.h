// Point-in-outline and point-near-outline tests on sampled outlines.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/model/bezier.h"
#include "engine/model/geometry.h"

namespace qm::model {

// Within `tolerance` of the segment a-b. Near the boundary the decision is
// taken on the unsquared distance so that rounding in the squares cannot flip it.
bool nearSegment(Point p, Point a, Point b, double tolerance);

// Even-odd rule over a flat x0, y0, x1, y1, ... polygon.
bool insideEvenOdd(const double* xy, std::size_t count, Point p);

// Within `tolerance` of the polyline; `closed` adds the closing edge.
bool nearPolyline(const double* xy, std::size_t count, bool closed, Point p, double tolerance);

// A path in layer space: inside (even-odd) when closed, or near its sampled
// outline (an open path has no closing edge).
bool pathContains(const PathShape& path, Point p, double tolerance);

// Whether a canvas point hits the layer: its custom test, its path (filled
// when closed, or near the outline), or its ellipse or box. `tolerance` is in
// canvas units.
bool hitTest(const LayerGeometry& g, Point canvasPoint, double tolerance = kDefaultHitTolerance);

}  // namespace qm::model
