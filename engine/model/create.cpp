/*
 * Builds complete layer values for shapes, images, nulls, text and drawn paths, and the image
 * assets and pencil paths that go with them. Each layer starts from a shared set of base fields
 * with an unanimated transform, and its own content is added last. The caller supplies the layer
 * id and the out frame and inserts the result itself; nothing here touches a project.
 */
#include "engine/model/create.h"

#include <algorithm>

#include "engine/model/colors.h"
#include "engine/model/fonts.h"
#include "engine/model/messages.h"
#include "engine/model/shape_items.h"

namespace qm::model {

namespace {

std::string idName(const char* key, LayerId id) { return tr(key, {std::to_string(id)}); }

// Every entry is a static property, so a new layer starts without keyframes. Scale is in percent:
// 100 leaves the size unchanged.
Value transform(const std::vector<double>& position, const std::vector<double>& anchor,
                const std::vector<double>& scale = {100, 100, 100}) {
  return Value::object({{"o", staticProp(Value(100))},
                        {"r", staticProp(Value(0))},
                        {"p", staticProp(numberList(position))},
                        {"a", staticProp(numberList(anchor))},
                        {"s", staticProp(numberList(scale))}});
}

// The fields every created layer starts with, in the order they are written.
Value baseLayer(LayerId id, int ty, std::string_view name, Value ks, double outFrame) {
  return Value::object({{"ddd", 0},
                        {"ind", static_cast<double>(id)},
                        {"ty", ty},
                        {"nm", name},
                        {"sr", 1},
                        {"ks", std::move(ks)},
                        {"ao", 0},
                        {"ip", 0},
                        {"op", outFrame},
                        {"st", 0},
                        {"bm", 0}});
}

const char* shapeNameKey(ShapeKind kind) {
  switch (kind) {
    case ShapeKind::Rect:
      return "矩形 {0}";
    case ShapeKind::Ellipse:
      return "椭圆 {0}";
    case ShapeKind::Star:
      return "星形 {0}";
    case ShapeKind::Polygon:
      return "多边形 {0}";
  }
  // Reached only by a value outside the enum; it falls back to the rectangle's name.
  return "矩形 {0}";
}

// The centre goes into the layer's position and the anchor stays at zero. Inside the group the
// fill follows the geometry, because a Lottie fill paints the shapes listed before it, and the
// group's transform comes last.
Value shapeLayer(ShapeKind kind, LayerId id, double cx, double cy, Value geometry, double outFrame,
                 const std::vector<double>& color) {
  Value group = groupItem(
      tr("形状"), {std::move(geometry), fillItem(color.empty() ? defaultShapeColor() : color),
                   transformItem()});
  return baseLayer(id, kShape, idName(shapeNameKey(kind), id), transform({cx, cy, 0}, {0, 0, 0}),
                   outFrame)
      .set("shapes", Value::array({std::move(group)}));
}

}  // namespace

Value createShapeLayer(ShapeKind kind, LayerId id, double canvasW, double canvasH, double outFrame,
                       const std::vector<double>& color) {
  if (kind == ShapeKind::Ellipse)
    return shapeLayer(kind, id, canvasW / 2, canvasH / 2, ellipseItem(180, 180), outFrame, color);
  if (kind == ShapeKind::Rect)
    return shapeLayer(kind, id, canvasW / 2, canvasH / 2, rectItem(200, 200, 40), outFrame, color);
  // Stars and polygons go through the box route with a 200 x 200 box, which gives them an outer
  // radius of 100.
  return createShapeFromBox(kind, id, {canvasW / 2, canvasH / 2, 200, 200}, canvasW, canvasH,
                            outFrame, color);
}

DragBox dragBoxFromPoints(double x0, double y0, double x1, double y1) {
  // Both axes must stay within 3, inclusive, to count as a click. A drag of 100 by 0 is a real
  // box.
  if (std::fabs(x1 - x0) <= 3 && std::fabs(y1 - y0) <= 3) return {x0, y0, 120, 120};
  // Absolute differences let the drag run in any direction, and the minimum of 2 keeps a flat drag
  // visible. From (50, 11) to (10, 10) the box is 40 x 2, centred on (30, 10.5).
  double w = std::max(2.0, std::fabs(x1 - x0));
  double h = std::max(2.0, std::fabs(y1 - y0));
  return {(x0 + x1) / 2, (y0 + y1) / 2, w, h};
}

Value createShapeFromBox(ShapeKind kind, LayerId id, const DragBox& box, double, double,
                         double outFrame, const std::vector<double>& color) {
  // Clamped again because a box need not come from dragBoxFromPoints.
  double w = std::max(2.0, box.w), h = std::max(2.0, box.h);
  switch (kind) {
    case ShapeKind::Rect:
      return shapeLayer(kind, id, box.cx, box.cy, rectItem(w, h, 0), outFrame, color);
    case ShapeKind::Ellipse:
      return shapeLayer(kind, id, box.cx, box.cy, ellipseItem(w, h), outFrame, color);
    case ShapeKind::Star:
    case ShapeKind::Polygon: {
      // The radius fits the shorter side: a 300 x 100 box gives 50.
      double outer = std::max(2.0, std::min(w, h) / 2);
      return shapeLayer(kind, id, box.cx, box.cy, starItem(kind == ShapeKind::Star, outer),
                        outFrame, color);
    }
  }
  return Value();
}

Value createImageLayer(LayerId id, double outFrame, std::string_view assetId, std::string_view name,
                       double imageW, double imageH, double x, double y, double scalePercent) {
  // Anchoring at the image's middle makes x and y the place of its centre, and scaling keeps that
  // point still. The third scale component stays at 100.
  Value ks = transform({x, y, 0}, {imageW / 2, imageH / 2, 0}, {scalePercent, scalePercent, 100});
  return baseLayer(id, kImage, name, std::move(ks), outFrame).set("refId", assetId);
}

double imageFitScale(double canvasW, double canvasH, double imageW, double imageH) {
  // Written as negated comparisons so that NaN sizes also give 100.
  if (!(canvasW > 0) || !(canvasH > 0) || !(imageW > 0) || !(imageH > 0)) return 100;
  // The tighter axis decides, and 1.0 prevents enlarging. A 1000-wide image on a 512-wide canvas,
  // with height not limiting, gives 0.4096, which rounds to 41 percent.
  double scale = std::min({1.0, canvasW * 0.8 / imageW, canvasH * 0.8 / imageH});
  return std::floor(scale * 100 * 10 + 0.5) / 10;
}

Value makeImageAsset(std::string_view id, double w, double h, std::string_view dataUrl,
                     std::string_view fileName) {
  return Value::object(
      {{"id", id}, {"w", w}, {"h", h}, {"u", ""}, {"p", dataUrl}, {"e", 1}, {"nm", fileName}});
}

// The first full match wins; the same data at another size does not count, nor does an asset whose
// `e` is not 1. The pointer refers into assets and must not outlive it.
const Value* findReusableImageAsset(const Value& assets, std::string_view dataUrl, double w,
                                    double h) {
  for (const Value& asset : assets.items()) {
    if (asset["p"].is_string() && asset["p"].as_string() == dataUrl && asset["w"].is_number() &&
        asset["w"].as_number() == w && asset["h"].is_number() && asset["h"].as_number() == h &&
        asset["e"].is_number() && asset["e"].as_number() == 1)
      return &asset;
  }
  return nullptr;
}

// A shorter position is padded with zeros to three components; a longer one is kept whole.
Value createNullLayer(LayerId id, double outFrame, std::vector<double> position) {
  while (position.size() < 3) position.push_back(0);
  return baseLayer(id, kNull, idName("空对象 {0}", id), transform(position, {0, 0, 0}), outFrame);
}

Value defaultTextDocument() {
  return Value::object({{"t", tr("文字")},
                        {"f", defaultFontFamily()},
                        {"s", 56},
                        {"j", 0},
                        {"tr", 0},
                        {"lh", 67},
                        {"ls", 0},
                        {"fc", numberList(defaultTextColor())}});
}

Value createTextLayer(LayerId id, double outFrame, double x, double y,
                      std::optional<Value> document) {
  // Anything but an object falls back to the default document.
  Value doc = document && document->is_object() ? *document : defaultTextDocument();
  // The document becomes the only entry of the keyframe list, at time 0.
  Value text = Value::object(
      {{"d",
        Value::object({{"k", Value::array({Value::object({{"s", std::move(doc)}, {"t", 0}})})}})},
       {"p", Value::object()},
       {"m", Value::object({{"g", 1}, {"a", staticProp({0, 0})}})},
       {"a", Value::array()}});
  return baseLayer(id, kText, idName("文字 {0}", id), transform({x, y, 0}, {0, 0, 0}), outFrame)
      .set("t", std::move(text));
}

Value createPathLayer(LayerId id, double canvasW, double canvasH, double outFrame,
                      const Value& pathShape) {
  // Vertices move by minus half the canvas and the layer sits at its centre, so the two cancel. On
  // a 512-wide canvas x = 300 becomes 44, and 256 + 44 = 300. Tangents are relative to their
  // vertices and stay as they are.
  const double dx = -canvasW / 2, dy = -canvasH / 2;
  Value vertices = mapItems(pathShape["v"], [&](const Value& v, std::size_t) {
    return numberList({v.at(0).as_number() + dx, v.at(1).as_number() + dy});
  });
  Value path = pathShape.set("v", std::move(vertices));
  // A missing flag means closed. Other non-boolean values are rewritten as a boolean below, so the
  // stored flag agrees with the choice of fill or stroke.
  bool closed = !pathShape.contains("c") || truthy(pathShape["c"]);
  if (!pathShape["c"].is_bool()) path = path.set("c", closed);
  Value paint = closed ? fillItem(defaultShapeColor()) : strokeItem({0.63, 0.77, 0.98, 1});
  if (!closed) paint = paint.erase("ml");
  Value group =
      groupItem(tr("形状"), {pathItem(std::move(path)), std::move(paint), transformItem()});
  return baseLayer(id, kShape, idName("路径 {0}", id),
                   transform({canvasW / 2, canvasH / 2, 0}, {0, 0, 0}), outFrame)
      .set("shapes", Value::array({std::move(group)}));
}

std::optional<Value> pencilPath(const std::vector<std::pair<double, double>>& samples) {
  std::vector<std::pair<double, double>> kept;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const auto& p = samples[k];
    if (!std::isfinite(p.first) || !std::isfinite(p.second)) continue;
    // The final sample is kept even when it is close to the previous one, so the stroke ends where
    // the pointer did.
    bool last = k + 1 == samples.size();
    // Distance is measured from the last kept point, not the last sample, so slow movement adds
    // up: samples 1 unit apart keep every second one.
    if (kept.empty() || last ||
        std::hypot(p.first - kept.back().first, p.second - kept.back().second) >= 2)
      kept.push_back(p);
  }
  // 2000 is also the vertex limit isUsablePath accepts. The first 1999 points stay, and those
  // between them and the last are dropped.
  if (kept.size() > 2000) {
    // Keep the last point: it is where the user let go.
    auto lastPoint = kept.back();
    kept.resize(1999);
    kept.push_back(lastPoint);
  }
  if (kept.size() < 2) return std::nullopt;
  ArrayBuilder v(kept.size()), zeros(kept.size());
  for (const auto& p : kept) {
    v.push(numberList({p.first, p.second}));
    zeros.push(numberList({0, 0}));
  }
  // One zero list serves as both in and out tangents, which makes every segment straight.
  Value z = zeros.build();
  return Value::object({{"v", v.build()}, {"i", z}, {"o", z}, {"c", false}});
}

}  // namespace qm::model
