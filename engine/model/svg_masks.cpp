/*
 * Turns one clip definition into closed mask paths in a layer's own space. The caller intersects
 * the returned paths, so a clip with a rectangle yields two: its outline and the box.
 */
#include "engine/model/svg_masks.h"

#include "engine/model/svg_paths.h"

namespace qm::model {

std::vector<Value> svgClipShapes(const Value& clip, const Matrix& after, bool* partial) {
  if (!clip["ok"].as_bool()) {
    *partial = true;
    return {};
  }
  auto subpaths = svgSubpaths(clip["d"]);
  // Several subpaths would need a fill rule across them, which separate intersecting masks cannot
  // express.
  if (!subpaths || subpaths->size() != 1) {
    *partial = true;
    return {};
  }
  SvgSubpath shape =
      transformSubpath(subpaths->front(), multiplyMatrix(after, svgMatrix(clip["m"])));
  shape.closed = true;
  std::vector<Value> out{lottiePath(shape)};
  if (const Value* rect = clip.find("rect")) {
    double x = (*rect)["x"].as_number(), y = (*rect)["y"].as_number();
    double w = (*rect)["w"].as_number(), h = (*rect)["h"].as_number();
    // Zero tangents keep the four edges straight, even after a rotating matrix.
    SvgSubpath box;
    for (Point p : {Point{x, y}, Point{x + w, y}, Point{x + w, y + h}, Point{x, y + h}}) {
      box.v.push_back(p);
      box.in.push_back({0, 0});
      box.out.push_back({0, 0});
    }
    box.closed = true;
    out.push_back(
        lottiePath(transformSubpath(box, multiplyMatrix(after, svgMatrix((*rect)["m"])))));
  }
  return out;
}

}  // namespace qm::model
