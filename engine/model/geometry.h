// Where a layer is on the canvas: a box (or a path) in the layer's own space
// plus its transform, per layer kind; corners, bounds, and the sampled
// outlines (contours) of layers without one simple box.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/bezier.h"
#include "engine/model/layers.h"
#include "engine/model/matrix.h"

namespace qm::model {

inline constexpr double kDefaultHitTolerance = 7;

enum class GeometryType { Rect, Ellipse, Path, Star, Text, Image };
const char* geometryTypeName(GeometryType t);

struct LayerGeometry {
  LayerTransform transform;
  GeometryType type = GeometryType::Rect;
  Point center;  // box in layer space
  Point size;
  std::optional<PathShape> path;  // layer space
  std::optional<Bounds> pathBounds;
  double radius = 0;        // rectangle corner radius
  double strokeRadius = 0;  // half the widest visible stroke
  // A custom hit test in layer space (tolerance already in layer units).
  std::shared_ptr<const std::function<bool(Point, double)>> containsLocal;
};

// A sampled outline in layer space.
struct Contour {
  std::vector<double> points;  // x0, y0, x1, y1, ...
  bool closed = true;
  bool filled = false;
  double strokeRadius = 0;
  std::vector<std::size_t> groupPath;  // indices of the enclosing groups
  std::size_t item = 0;                // the geometry item's index in its group
  bool isPath = false;                 // a path item (`sh`), which node editing can take
  Bounds bounds;
};

// What geometry needs beyond the layer list: image and precomposition assets
// and the frame rate for time remapping.
struct GeometryScene {
  Value assets;
  double fps = 60;
};

// The geometry of image, null, text and simple shape layers at the frame, in
// the space of the stop ancestor (the composition by default); none for other
// kinds and for what the editor cannot transform on the canvas.
std::optional<LayerGeometry> layerGeometry(const Value& layer, double frame, const Value& layers,
                                           std::optional<LayerId> stopAncestor = std::nullopt,
                                           const GeometryScene& scene = {});

// Geometry from sampled outlines: shape layers of any form, solids and
// precompositions.
std::optional<LayerGeometry> contourGeometry(const Value& layer, double frame, const Value& layers,
                                             std::optional<LayerId> stopAncestor = std::nullopt,
                                             const GeometryScene& scene = {});

// layerGeometry, else contourGeometry: what the canvas picks and drags.
std::optional<LayerGeometry> canvasGeometry(const Value& layer, double frame, const Value& layers,
                                            std::optional<LayerId> stopAncestor = std::nullopt,
                                            const GeometryScene& scene = {});

// The outlines of a shape list at a frame, cached per shape list and frame
// (for all frames when nothing in it is animated). Strict mode skips groups
// with animated or skewed transforms and any visible repeater, and samples
// ellipses as curves rather than boxes.
std::shared_ptr<const std::vector<Contour>> shapeContours(const Value& shapes, double frame,
                                                          bool strict = false);

// The four box corners on the canvas (top-left, top-right, bottom-right,
// bottom-left of the box) and their extent.
std::array<Point, 4> geometryCorners(const LayerGeometry& g);
Bounds geometryBounds(const LayerGeometry& g);
// Bounds used to align: exact for ellipses, the sampled outline for paths,
// none for text.
std::optional<Bounds> alignmentBounds(const LayerGeometry& g);

// The rectangle or ellipse box as a path in layer space; none for another
// type or a non-positive size.
std::optional<PathShape> boxToPath(const LayerGeometry& g);

// Canvas point to layer space.
Point geometryToLocal(const LayerGeometry& g, Point canvas);

// The width of a text line at a size: 0.6 x size per Latin-1 character and
// 1 x size for others, plus the spacing between characters.
double textLineWidth(std::string_view utf8, double size, double spacing);

}  // namespace qm::model
