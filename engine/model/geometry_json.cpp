/*
 * Builds JSON from small pieces up: points, bounds and matrices feed the transform, the transform
 * and derived outlines feed a layer's object, and layer objects feed the selection. Optional parts
 * that are not set leave their key out instead of writing null, so a reader has to test for the
 * key.
 */
#include "engine/model/geometry_json.h"

#include "engine/model/path_property.h"

namespace qm::model {

Value pointJson(Point p) { return Value::object({{"x", p.x}, {"y", p.y}}); }

Value boundsJson(const Bounds& b) {
  return Value::object(
      {{"left", b.left}, {"top", b.top}, {"right", b.right}, {"bottom", b.bottom}});
}

Value matrixJson(const Matrix& m) {
  return Value::object({{"a", m.a}, {"b", m.b}, {"c", m.c}, {"d", m.d}, {"e", m.e}, {"f", m.f}});
}

Value transformJson(const LayerTransform& t) {
  Value out = Value::object({{"position", pointJson(t.position)},
                             {"anchor", pointJson(t.anchor)},
                             {"scale", pointJson(t.scale)},
                             {"rotation", t.rotation}});
  // set returns a changed value and leaves the one it is called on alone, so the result has to be
  // assigned back.
  if (t.matrix) out = out.set("matrix", matrixJson(*t.matrix));
  return out;
}

Value geometryJson(const LayerGeometry& g) {
  json::ObjectBuilder b;
  b.set("type", geometryTypeName(g.type));
  b.set("transform", transformJson(g.transform));
  b.set("center", pointJson(g.center));
  b.set("size", pointJson(g.size));
  if (g.path) b.set("path", pathToValue(*g.path));
  if (g.pathBounds) b.set("pathBounds", boundsJson(*g.pathBounds));
  b.set("radius", g.radius);
  b.set("strokeRadius", g.strokeRadius);
  json::ArrayBuilder corners;
  // Corners, bounds and alignment bounds are worked out from g during this call, so they agree
  // with the fields written above.
  for (Point p : geometryCorners(g)) corners.push(pointJson(p));
  b.set("corners", corners.build());
  b.set("bounds", boundsJson(geometryBounds(g)));
  if (auto ab = alignmentBounds(g)) b.set("alignmentBounds", boundsJson(*ab));
  return b.build();
}

Value selectionGeometryJson(const SelectionGeometry& s) {
  json::ArrayBuilder layers;
  // Ids go out as doubles, which hold whole numbers exactly only up to 2^53.
  for (const auto& l : s.layers)
    layers.push(
        Value::object({{"id", static_cast<double>(l.id)}, {"geometry", geometryJson(l.geometry)}}));
  return Value::object({{"layers", layers.build()}, {"combined", geometryJson(s.combined)}});
}

}  // namespace qm::model
