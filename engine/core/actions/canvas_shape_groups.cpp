/*
 * Finds the parts nested in a shape layer under a canvas point and keeps the chosen one in
 * state.shapeGroup or state.shapePath as a layer id plus a list of indices. The list {0, 2} means
 * item 2 in the `it` list of item 0 in `shapes`. A double-click compares the hit part's list with
 * the selected group's and goes one index deeper. The box, the inside test and the drag read the
 * selection back through selectedGroup. Hits go to layer space through the inverse of the layer's
 * world matrix.
 */
#include "engine/core/actions/canvas_shape_groups.h"

#include <cmath>

#include "engine/core/commands/define.h"
#include "engine/model/geometry_json.h"
#include "engine/model/group_matrix.h"
#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"
#include "engine/model/shape_parts.h"
#include "engine/model/transform.h"

namespace qm::core {

namespace {

using GroupPath = std::vector<std::size_t>;

// One step that is not a non-negative integer rejects the whole path. An empty list gives an empty
// path, not a failure, so callers test for that themselves.
std::optional<GroupPath> pathOf(const Value& list) {
  if (!list.is_array()) return std::nullopt;
  GroupPath out;
  for (const Value& step : list.items()) {
    if (!step.is_integer() || step.as_number() < 0) return std::nullopt;
    out.push_back(static_cast<std::size_t>(step.as_number()));
  }
  return out;
}

Value pathValue(const GroupPath& path) {
  json::ArrayBuilder out(path.size());
  for (std::size_t k : path) out.push(Value(static_cast<double>(k)));
  return out.build();
}

// The selected group's layer and path when its layer is the primary one.
struct SelectedGroup {
  LayerId layerId;
  // Borrowed from the instance, not owned; look the group up again after the layer changes.
  const Value* layer;
  GroupPath path;
};
// The stored id is compared as text. A group left over from a layer that is no longer primary, or
// one with an empty path, counts as no selection.
std::optional<SelectedGroup> selectedGroup(const Instance& in) {
  const Value& g = in.state.shapeGroup;
  auto primary = in.primary();
  if (!g.is_object() || !primary || model::idText(g["layerId"]) != idString(*primary))
    return std::nullopt;
  auto path = pathOf(g["path"]);
  const Value* layer = in.findLayer(*primary);
  if (!path || path->empty() || !layer) return std::nullopt;
  return SelectedGroup{*primary, layer, *path};
}

std::optional<model::Matrix> layerToCanvas(const Instance& in, const Value& layer) {
  return model::worldMatrix(layer, in.frame(), in.layers());
}

// The part of the layer under a canvas point, searched in layer space.
std::optional<model::ShapePart> partAt(const Instance& in, const Value& layer, model::Point p) {
  auto m = layerToCanvas(in, layer);
  auto inverse = m ? model::invertMatrix(*m) : std::nullopt;
  if (!inverse) return std::nullopt;
  // The hit tolerance is in canvas units: measured in layer units through the scale.
  double scale = std::sqrt(std::abs(m->a * m->d - m->b * m->c));
  // The square root of the determinant averages the two axes: scales of 4 and 1 give 2, so the
  // tolerance is halved in layer units. A zero scale falls back to 1 to avoid dividing by zero.
  double tolerance = model::kDefaultHitTolerance / (scale > 0 ? scale : 1);
  return model::shapePartAt(layer["shapes"], in.frame(), model::applyMatrix(*inverse, p),
                            tolerance);
}

// The group at a group path of a shape layer, or nullptr.
const Value* groupAt(const Value& layer, const GroupPath& path) {
  // `at` is the list to index next and `group` the item just reached. Every step must land on a
  // `gr` item, and an empty path yields nullptr.
  const Value* at = &layer["shapes"];
  const Value* group = nullptr;
  for (std::size_t step : path) {
    if (!at->is_array() || step >= at->size()) return nullptr;
    group = &(*at)[step];
    if ((*group)["ty"].as_string() != "gr") return nullptr;
    at = &(*group)["it"];
  }
  return group;
}

// The index of the `tr` item in a group's list, if any.
std::optional<std::size_t> transformIndex(const Value& group) {
  const Value& items = group["it"];
  for (std::size_t k = 0; k < items.size(); ++k)
    if (items[k]["ty"].as_string() == "tr") return k;
  return std::nullopt;
}

}  // namespace

// For a path item inside group {0, 2} with nothing selected, the first double-click selects {0},
// the second {0, 2}, and the third opens the item itself for node editing.
Outcome doubleClickShapeParts(Instance& in, LayerId id, model::Point p) {
  Value answer = Value::object({{"layerId", static_cast<double>(id)}});
  const Value* layer = in.findLayer(id);
  auto part = layer ? partAt(in, *layer, p) : std::nullopt;
  if (!part) return Outcome::ok(answer.set("kind", "none"));
  auto selected = selectedGroup(in);
  // The selected group counts only if it is on this layer and contains the hit part; otherwise the
  // descent restarts from the outermost group.
  GroupPath within =
      selected && selected->layerId == id && model::insideGroup(part->groupPath, selected->path)
          ? selected->path
          : GroupPath{};
  if (part->groupPath.size() > within.size()) {
    // Takes one index more than the current group: with `within` {0} and a part in {0, 2, 1}, this
    // is {0, 2}.
    GroupPath next(part->groupPath.begin(),
                   part->groupPath.begin() + static_cast<std::ptrdiff_t>(within.size() + 1));
    // Called before the shape group is written, so the new value is the last one stored.
    in.setSelection({id});
    in.state.shapeGroup =
        Value::object({{"layerId", static_cast<double>(id)}, {"path", pathValue(next)}});
    in.touch();
    return Outcome::ok(answer.set("kind", "shapeGroup"));
  }
  // Other geometry directly in the selected group has no nodes to open, so the state stays
  // unchanged.
  if (!part->isPath) return Outcome::ok(answer.set("kind", "none"));
  // The item's own index goes after those of its groups, so this path ends at a path item where a
  // shape group's ends at a group.
  GroupPath item = part->groupPath;
  item.push_back(part->item);
  in.setSelection({id});
  in.state.shapePath =
      Value::object({{"layerId", static_cast<double>(id)}, {"path", pathValue(item)}});
  in.state.pathMode = true;
  in.state.maskIndex.reset();
  in.touch();
  return Outcome::ok(answer.set("kind", "path"));
}

// Each corner is mapped separately, in order around the box from its left top, so a rotated or
// skewed layer gives a tilted outline and not an upright box.
Value shapeGroupOnCanvas(const Instance& in) {
  auto g = selectedGroup(in);
  if (!g) return Value();
  auto bounds = model::shapeGroupBounds((*g->layer)["shapes"], in.frame(), g->path);
  auto m = layerToCanvas(in, *g->layer);
  if (!bounds || !m) return Value();
  json::ArrayBuilder corners(4);
  for (model::Point c :
       {model::Point{bounds->left, bounds->top}, model::Point{bounds->right, bounds->top},
        model::Point{bounds->right, bounds->bottom}, model::Point{bounds->left, bounds->bottom}})
    corners.push(model::pointJson(model::applyMatrix(*m, c)));
  return Value::object(
      {{"layerId", static_cast<double>(g->layerId)}, {"corners", corners.build()}});
}

// True for parts at any depth below the group. If the part found at the point belongs to another
// group, the answer is false.
bool pointInSelectedShapeGroup(const Instance& in, model::Point p) {
  auto g = selectedGroup(in);
  if (!g) return false;
  auto part = partAt(in, *g->layer, p);
  return part && model::insideGroup(part->groupPath, g->path);
}

std::optional<std::string> shapeGroupPositionPath(const Value& layer, const Value& groupPath) {
  auto path = pathOf(groupPath);
  const Value* group = path && !path->empty() ? groupAt(layer, *path) : nullptr;
  auto index = group ? transformIndex(*group) : std::nullopt;
  if (!index) return std::nullopt;
  // For a transform at index 3 of the group's list, the suffix is ".it.3.p".
  std::string out = model::groupPropertyPath(*path) + ".it." + std::to_string(*index) + ".p";
  const Value* position = model::propertyAt(layer, out);
  // Refuses a position split into separate axes or driven by an expression, as neither can be
  // moved by writing one pair of numbers.
  if (!position || (*position)["s"].as_bool(false) || position->contains("x")) return std::nullopt;
  std::vector<double> p = model::valueAtFrame(*position, 0);
  if (p.size() < 2 || !std::isfinite(p[0]) || !std::isfinite(p[1])) return std::nullopt;
  return out;
}

Outcome dragShapeGroup(Instance& in, model::Point delta) {
  if (in.state.interaction != Interaction::Drag)
    return Outcome::fail(kRefused, "No canvas drag is in progress.");
  // The displacement counts from the press, so the previous step is undone first: moves of 10 and
  // then 15 end at 15, not 25. The group is looked up afterwards to read the starting state.
  in.rewindDrag();
  auto g = selectedGroup(in);
  // Answers ok with the rewind already done, so the group rests at its starting position.
  if (!g || (*g->layer)["locked"].as_bool(false)) return Outcome::ok();
  double frame = in.frame();
  std::string groupPath = model::groupPropertyPath(g->path);
  // The group's position lives in the space of the groups around it.
  auto m = layerToCanvas(in, *g->layer);
  if (!m) return Outcome::ok();
  model::Matrix parent =
      model::multiplyMatrix(*m, model::groupMatrixAlong(*g->layer, groupPath, frame));
  auto inverse = model::invertMatrix(parent);
  if (!inverse) return Outcome::ok();
  // Only the linear part applies, since a displacement must not pick up the translation. If the
  // surrounding space is scaled by 2, a canvas move of (10, 0) adds (5, 0) to the position.
  model::Point d = model::applyLinear(*inverse, delta);
  in.changeLayer(g->layerId, [&](const Value& l) -> std::optional<Value> {
    // Resolved again on the layer being changed; a group without a plain position produces no new
    // layer.
    auto positionPath = shapeGroupPositionPath(l, pathValue(g->path));
    const Value* position = positionPath ? model::propertyAt(l, *positionPath) : nullptr;
    if (!position) return std::nullopt;
    std::vector<double> p = model::valueAtFrame(*position, frame);
    p[0] += d.x;
    p[1] += d.y;
    return model::setPropertyAt(l, *positionPath, model::setValueAtFrame(*position, frame, p));
  });
  return Outcome::ok();
}

}  // namespace qm::core
