// Shape items with the values the editor writes, and the one shape layer form
// that the panels and most tools edit.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/model/layers.h"

namespace qm::model {

// Items (all numeric fields static properties). Names are translated.
Value transformItem();  // tr: p [0,0], a [0,0], s [100,100], r 0, o 100, sk 0, sa 0
Value rectItem(double w, double h, double roundness);
Value ellipseItem(double w, double h);
// sy 1 star (with inner radius outer x 0.42) or 2 polygon.
Value starItem(bool star, double outerRadius);
Value pathItem(Value pathShape);
Value fillItem(const std::vector<double>& color);
Value strokeItem(const std::vector<double>& color);
Value trimPathsItem();
Value repeaterItem();
Value groupItem(std::string_view name, std::vector<Value> items);

bool isGeometryItem(std::string_view ty);  // rc, el, sr, sh
bool isFillItem(std::string_view ty);      // fl, gf
bool isStrokeItem(std::string_view ty);    // st, gs
bool isStyleItem(std::string_view ty);     // fl, gf, st, gs

// The editable form: one `gr` in `shapes` holding exactly one geometry item,
// at most one fill-kind and one stroke-kind item (none before the geometry), and
// its `tr` last. Indices are into the group's `it`.
struct EditableShape {
  std::size_t geometry;
  std::optional<std::size_t> fill;
  std::optional<std::size_t> stroke;
  std::size_t transform;
};
std::optional<EditableShape> editableShapeLayer(const Value& layer);

// The items list of the editable group (shapes.0.it).
inline const Value& editableItems(const Value& layer) { return layer["shapes"].at(0)["it"]; }

}  // namespace qm::model
