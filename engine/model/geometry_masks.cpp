/*
 * Turns pointer drags into mask paths and crop rectangles. A mask is drawn as a rectangle or
 * ellipse in canvas units and then carried into layer space by undoing the layer's transform. Crop
 * edits work in fractions of the image, with 0 and 1 as the limits on both axes. No state is kept
 * between calls.
 */
#include "engine/model/geometry_masks.h"

#include <algorithm>
#include <cmath>

#include "engine/model/path_edit.h"

namespace qm::model {

namespace {

// Holds a divisor at least 1e-9 away from zero and keeps its sign, so a layer scaled to 0 does not
// cause a division by zero.
double nonZero(double v) { return std::abs(v) < 1e-9 ? (v < 0 ? -1e-9 : 1e-9) : v; }

}  // namespace

PathShape maskPathFromDrag(const LayerGeometry& g, Point start, Point end, MaskShape shape) {
  Point extent = end - start;
  // Both axes must be under 3, so a drag of 2 by 40 still draws a thin shape. The box used for a
  // click is already in layer space, which is why this branch returns before the conversion.
  if (std::abs(extent.x) < 3 && std::abs(extent.y) < 3) {
    Point half{g.size.x / 2, g.size.y / 2};
    return shape == MaskShape::Ellipse ? ellipsePath(g.center, half)
                                       : rectanglePath(g.center, half, 0);
  }
  Point lo{std::min(start.x, end.x), std::min(start.y, end.y)};
  Point hi{std::max(start.x, end.x), std::max(start.y, end.y)};
  Point centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
  PathShape canvas;
  if (shape == MaskShape::Ellipse) {
    // The floor keeps a straight drag from collapsing: 40 by 0 gives half-sizes 20 and 0.5, an
    // ellipse 1 unit high.
    canvas =
        ellipsePath(centre, {std::max(0.5, (hi.x - lo.x) / 2), std::max(0.5, (hi.y - lo.y) / 2)});
  } else {
    canvas =
        rectanglePath(centre, {std::max(1.0, hi.x - lo.x) / 2, std::max(1.0, hi.y - lo.y) / 2}, 0);
  }
  // Into layer space: vertices through the whole inverse transform, tangents
  // through the inverse rotation and scale only.
  LayerTransform t = g.transform;
  PathShape out = canvas;
  // A matrix takes the place of position, anchor, scale and rotation. If it cannot be inverted,
  // the default matrix is used. Tangents are offsets from their vertex, so they go through the
  // linear part only and translation must not shift them.
  if (t.matrix) {
    auto inv = invertMatrix(*t.matrix);
    Matrix m = inv ? *inv : Matrix{};
    for (std::size_t k = 0; k < out.size(); ++k) {
      out.v[k] = applyMatrix(m, canvas.v[k]);
      out.i[k] = applyLinear(m, canvas.i[k]);
      out.o[k] = applyLinear(m, canvas.o[k]);
    }
    return out;
  }
  Point scale{nonZero(t.scale.x), nonZero(t.scale.y)};
  auto vec = [&](Point v) {
    Point r = rotateVector(v, -t.rotation);
    return Point{r.x / scale.x, r.y / scale.y};
  };
  for (std::size_t k = 0; k < out.size(); ++k) {
    // With position (100, 50), anchor (10, 10), scale 2 and no rotation, canvas point (120, 50)
    // becomes (20, 0), then (10, 0), then (20, 10).
    out.v[k] = vec(canvas.v[k] - t.position) + t.anchor;
    out.i[k] = vec(canvas.i[k]);
    out.o[k] = vec(canvas.o[k]);
  }
  return out;
}

CropRect moveCrop(CropRect r, double dx, double dy) {
  // The inner max keeps the upper limit from dropping below the lower one, which std::clamp
  // requires, when the crop is wider than the image.
  r.x = std::clamp(r.x + dx, 0.0, std::max(0.0, 1 - r.w));
  r.y = std::clamp(r.y + dy, 0.0, std::max(0.0, 1 - r.h));
  return r;
}

CropRect resizeCrop(CropRect r, std::string_view handle, double dx, double dy) {
  constexpr double kMin = 0.02;
  double left = r.x, top = r.y, right = r.x + r.w, bottom = r.y + r.h;
  bool n = handle.find('n') != std::string_view::npos,
       s = handle.find('s') != std::string_view::npos;
  bool w = handle.find('w') != std::string_view::npos,
       e = handle.find('e') != std::string_view::npos;
  // Each named edge stops 0.02 short of the opposite one: with left 0.5, right 0.6 and dx 0.3,
  // left ends at 0.58. The limits are only in order if right and bottom start at 0.02 or more, and
  // left and top at 0.98 or less.
  if (w) left = std::clamp(left + dx, 0.0, right - kMin);
  if (e) right = std::clamp(right + dx, left + kMin, 1.0);
  if (n) top = std::clamp(top + dy, 0.0, bottom - kMin);
  if (s) bottom = std::clamp(bottom + dy, top + kMin, 1.0);
  return clampCrop(CropRect{left, top, right - left, bottom - top});
}

std::array<Point, 8> cropHandles(const CropRect& r) {
  double l = r.x, t = r.y, rr = r.x + r.w, b = r.y + r.h, cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  return {Point{l, t}, {cx, t}, {rr, t}, {rr, cy}, {rr, b}, {cx, b}, {l, b}, {l, cy}};
}

}  // namespace qm::model
