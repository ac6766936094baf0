// New layers with the editor's defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/layers.h"

namespace qm::model {

enum class ShapeKind { Rect, Ellipse, Star, Polygon };

// A shape layer at the canvas centre: an ellipse 180 x 180 or a rectangle
// 200 x 200 with roundness 40, filled with the colour (default colour when empty).
Value createShapeLayer(ShapeKind kind, LayerId id, double canvasW, double canvasH, double outFrame,
                       const std::vector<double>& color = {});

// Canvas drag boxes: the drag rectangle, or 120 x 120 around the press when the
// pointer moved less than 3 units on both axes.
struct DragBox {
  double cx, cy, w, h;
};
DragBox dragBoxFromPoints(double x0, double y0, double x1, double y1);
// A shape layer drawn with a drag box: rectangle (roundness 0), ellipse, star or polygon.
Value createShapeFromBox(ShapeKind kind, LayerId id, const DragBox& box, double canvasW,
                         double canvasH, double outFrame, const std::vector<double>& color = {});

Value createImageLayer(LayerId id, double outFrame, std::string_view assetId, std::string_view name,
                       double imageW, double imageH, double x, double y, double scalePercent = 100);
// The percent scale that fits an image into 80% of the canvas, never enlarging,
// rounded to one decimal; 100 when a size is not positive.
double imageFitScale(double canvasW, double canvasH, double imageW, double imageH);
// { id, w, h, u: "", p: data URL, e: 1, nm }.
Value makeImageAsset(std::string_view id, double w, double h, std::string_view dataUrl,
                     std::string_view fileName);
// An existing embedded asset with the same data URL and size, or nullptr.
const Value* findReusableImageAsset(const Value& assets, std::string_view dataUrl, double w,
                                    double h);

Value createNullLayer(LayerId id, double outFrame, std::vector<double> position = {0, 0, 0});

// A text document with the editor's defaults ("Text", 56 px, left aligned).
Value defaultTextDocument();
Value createTextLayer(LayerId id, double outFrame, double x, double y,
                      std::optional<Value> document = {});

// A path layer centred on the canvas; the path is in canvas coordinates. A
// closed path is filled, an open one stroked.
Value createPathLayer(LayerId id, double canvasW, double canvasH, double outFrame,
                      const Value& pathShape);
// The open path a pencil stroke makes from sampled points, or none for fewer
// than two kept points.
std::optional<Value> pencilPath(const std::vector<std::pair<double, double>>& samples);

}  // namespace qm::model
