/*
 * Builds shape items with their starting values and recognises the one layer form that the simple
 * editing tools accept. The builders return detached JSON values; a caller places them in a
 * group's `it` list. The type tests sort items into geometry, fill and stroke by `ty`, and
 * editableShapeLayer uses them to find where each role sits in the list.
 */
#include "engine/model/shape_items.h"

#include "engine/model/messages.h"

namespace qm::model {

// Scale and opacity are percentages, so 100 leaves the group as it is, as do the zeros elsewhere.
Value transformItem() {
  return Value::object({{"ty", "tr"},
                        {"p", staticProp({0, 0})},
                        {"a", staticProp({0, 0})},
                        {"s", staticProp({100, 100})},
                        {"r", staticProp(Value(0))},
                        {"o", staticProp(Value(100))},
                        {"sk", staticProp(Value(0))},
                        {"sa", staticProp(Value(0))}});
}

// `p` is the centre, not a corner: a 100 by 60 rectangle spans -50 to 50 across and -30 to 30
// down.
Value rectItem(double w, double h, double roundness) {
  return Value::object({{"ty", "rc"},
                        {"d", 1},
                        {"s", staticProp({w, h})},
                        {"p", staticProp({0, 0})},
                        {"r", staticProp(Value(roundness))},
                        {"nm", tr("路径")}});
}

Value ellipseItem(double w, double h) {
  return Value::object({{"ty", "el"},
                        {"d", 1},
                        {"s", staticProp({w, h})},
                        {"p", staticProp({0, 0})},
                        {"nm", tr("路径")}});
}

// Both kinds start with five points. The inner radius fields `ir` and `is` are written just for a
// star, since a polygon has no inner points.
Value starItem(bool star, double outerRadius) {
  ObjectBuilder b;
  b.set("ty", "sr")
      .set("sy", star ? 1 : 2)
      .set("pt", staticProp(Value(5)))
      .set("p", staticProp({0, 0}));
  b.set("r", staticProp(Value(0)))
      .set("or", staticProp(Value(outerRadius)))
      .set("os", staticProp(Value(0)));
  // An outer radius of 100 gives an inner radius of 42.
  if (star) b.set("ir", staticProp(Value(outerRadius * 0.42))).set("is", staticProp(Value(0)));
  b.set("nm", tr(star ? "星形" : "多边形"));
  return b.build();
}

Value pathItem(Value pathShape) {
  return Value::object(
      {{"ty", "sh"}, {"ks", staticProp(std::move(pathShape))}, {"nm", tr("路径")}});
}

// The colour list is stored with the length the caller gives. Opacity has its own field `o` in
// percent.
Value fillItem(const std::vector<double>& color) {
  return Value::object({{"ty", "fl"},
                        {"c", staticProp(numberList(color))},
                        {"o", staticProp(Value(100))},
                        {"r", 1},
                        {"nm", tr("填充")}});
}

Value strokeItem(const std::vector<double>& color) {
  return Value::object({{"ty", "st"},
                        {"c", staticProp(numberList(color))},
                        {"o", staticProp(Value(100))},
                        {"w", staticProp(Value(4))},
                        {"lc", 2},
                        {"lj", 2},
                        {"ml", 4},
                        {"nm", tr("描边")}});
}

Value trimPathsItem() {
  return Value::object({{"ty", "tm"},
                        {"s", staticProp(Value(0))},
                        {"e", staticProp(Value(100))},
                        {"o", staticProp(Value(0))},
                        {"m", 1},
                        {"nm", tr("修剪路径")}});
}

// Three copies, each moved 40 units right of the one before. The nested transform carries a start
// and an end opacity, `so` and `eo`, in place of the single `o` of a group transform.
Value repeaterItem() {
  Value transform = Value::object({{"ty", "tr"},
                                   {"p", staticProp({40, 0})},
                                   {"a", staticProp({0, 0})},
                                   {"s", staticProp({100, 100})},
                                   {"r", staticProp(Value(0))},
                                   {"so", staticProp(Value(100))},
                                   {"eo", staticProp(Value(100))}});
  return Value::object({{"ty", "rp"},
                        {"c", staticProp(Value(3))},
                        {"o", staticProp(Value(0))},
                        {"m", 1},
                        {"tr", transform},
                        {"nm", tr("中继器")}});
}

// The items are taken as given and no `tr` is added. A caller that wants the group to pass
// editableShapeLayer must put a transformItem last.
Value groupItem(std::string_view name, std::vector<Value> items) {
  return Value::object({{"ty", "gr"}, {"nm", name}, {"it", Value::array(std::move(items))}});
}

bool isGeometryItem(std::string_view ty) {
  return ty == "rc" || ty == "el" || ty == "sr" || ty == "sh";
}
bool isFillItem(std::string_view ty) { return ty == "fl" || ty == "gf"; }
bool isStrokeItem(std::string_view ty) { return ty == "st" || ty == "gs"; }
bool isStyleItem(std::string_view ty) { return isFillItem(ty) || isStrokeItem(ty); }

// A single pass records the index of each role and gives up on the first item that breaks the
// form. For [rc, fl, st, tr] the result is geometry 0, fill 1, stroke 2, transform 3. Fill and
// stroke may come in either order. The indices hold only until the list is edited, so ask again
// after an insertion or removal.
std::optional<EditableShape> editableShapeLayer(const Value& layer) {
  if (layerKind(layer) != kShape) return std::nullopt;
  const Value& shapes = layer["shapes"];
  if (!shapes.is_array() || shapes.size() != 1) return std::nullopt;
  const Value& group = shapes.at(0);
  if (group["ty"].as_string() != "gr" || !group["it"].is_array()) return std::nullopt;
  const Value& items = group["it"];
  std::optional<std::size_t> geometry, fill, stroke, transform;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string_view ty = items[i]["ty"].as_string();
    if (isGeometryItem(ty)) {
      if (geometry) return std::nullopt;
      geometry = i;
    } else if (isStyleItem(ty)) {
      if (!geometry) return std::nullopt;
      // `slot` refers to the optional for this paint's family, so a gradient fill and a solid fill
      // compete for the same place and a second one is refused.
      auto& slot = isFillItem(ty) ? fill : stroke;
      if (slot) return std::nullopt;
      slot = i;
    } else if (ty == "tr") {
      if (transform) return std::nullopt;
      // Trim paths and repeaters are tolerated at any position before the transform, but the
      // result doesn't record them. Other types, nested groups included, make the layer too
      // complex for this form.
      transform = i;
    } else if (ty != "tm" && ty != "rp") {
      return std::nullopt;
    }
  }
  // The geometry test comes first, so an empty list is refused before size() - 1 could wrap
  // around.
  if (!geometry || !transform || *transform != items.size() - 1) return std::nullopt;
  return EditableShape{*geometry, fill, stroke, *transform};
}

}  // namespace qm::model
