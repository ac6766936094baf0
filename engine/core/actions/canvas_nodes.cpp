/*
 * Finds, selects and drags the nodes of the path being edited. Nearly everything goes through
 * pathOnCanvas, which pairs the path at the current frame with the matrix that takes it to the
 * canvas: drawing, hit tests and the marquee map nodes forward, and drags map the displacement
 * back. Node indices in the instance state tie these steps together, since hit testing offers
 * handles only for selected nodes and a vertex drag moves exactly those. startNodeEditing switches
 * the mode on, converting a shape to a path first where needed.
 */
#include "engine/core/actions/canvas_nodes.h"

#include <algorithm>
#include <cmath>

#include "engine/core/actions/path_edits.h"
#include "engine/core/commands/define.h"
#include "engine/model/geometry_json.h"
#include "engine/model/group_matrix.h"
#include "engine/model/path_edit.h"
#include "engine/model/path_property.h"
#include "engine/model/property_path.h"
#include "engine/model/transform.h"

namespace qm::core {

namespace {

// Holds copies, so a drag can alter the shape freely before it is written back.
struct PathOnCanvas {
  EditedPath target;
  model::PathShape path;  // layer space
  model::Matrix matrix;   // the path's own space (inside its groups) to canvas
};

std::optional<PathOnCanvas> pathOnCanvas(const Instance& in) {
  auto target = editedPath(in);
  if (!target) return std::nullopt;
  const Value* layer = in.findLayer(target->layerId);
  const Value* prop = layer ? model::propertyAt(*layer, target->property) : nullptr;
  // A missing layer, property, path or matrix gives none, so callers test a single result.
  if (!prop) return std::nullopt;
  auto path = model::pathAtFrame(*prop, in.frame());
  auto matrix = model::worldMatrix(*layer, in.frame(), in.layers());
  if (!path || !matrix) return std::nullopt;
  // A path inside transformed groups is drawn through their transforms too.
  model::Matrix groups = model::groupMatrixAlong(*layer, target->property, in.frame());
  return PathOnCanvas{*target, *path, model::multiplyMatrix(*matrix, groups)};
}

// A canvas displacement in layer space: the inverse of the matrix's linear part.
std::optional<model::Point> localDelta(const model::Matrix& m, model::Point d) {
  auto inverse = model::invertMatrix(m);
  if (!inverse) return std::nullopt;
  return model::applyLinear(*inverse, d);
}

double distance(model::Point a, model::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

Value editedPathOnCanvas(const Instance& in) {
  auto p = pathOnCanvas(in);
  if (!p) return Value();
  json::ArrayBuilder nodes(p->path.size());
  for (std::size_t k = 0; k < p->path.size(); ++k) {
    // Handles are stored as offsets, so they are added to the node before mapping. At scale 2, a
    // node at (10, 10) with out (5, 0) lands at (20, 20) and its handle at (30, 20).
    model::Point v = p->path.v[k];
    model::Point at = model::applyMatrix(p->matrix, v);
    nodes.push(Value::object(
        {{"x", at.x},
         {"y", at.y},
         {"in", model::pointJson(model::applyMatrix(p->matrix, v + p->path.i[k]))},
         {"out", model::pointJson(model::applyMatrix(p->matrix, v + p->path.o[k]))}}));
  }
  return Value::object({{"layerId", static_cast<double>(p->target.layerId)},
                        {"mask", p->target.mask},
                        {"closed", p->path.closed},
                        {"nodes", nodes.build()}});
}

Value pathTargetAt(const Instance& in, model::Point p, double pixel) {
  auto on = pathOnCanvas(in);
  if (!on) return Value();
  const model::PathShape& path = on->path;
  // `pixel` is the canvas length of one screen pixel, which keeps the reach constant on screen: at
  // 0.5 the radius is 3.5 canvas units. Nodes are tried first, then handles, then segments, so a
  // node wins where they overlap.
  double nodeRadius = 7 * pixel;
  std::optional<std::size_t> best;
  double bestDistance = nodeRadius;
  for (std::size_t k = 0; k < path.size(); ++k) {
    double d = distance(model::applyMatrix(on->matrix, path.v[k]), p);
    // The comparison includes equality, so a node exactly at the radius counts and the later of
    // two equally near nodes wins.
    if (d <= bestDistance) {
      bestDistance = d;
      best = k;
    }
  }
  if (best) return Value::object({{"kind", "node"}, {"index", static_cast<double>(*best)}});
  // Handles of the selected nodes, which are the ones the overlay shows.
  for (int k : in.state.selectedPoints) {
    // Selected indices may not fit the current path, so those out of range are skipped.
    if (k < 0 || static_cast<std::size_t>(k) >= path.size()) continue;
    std::size_t j = static_cast<std::size_t>(k);
    for (const char* side : {"in", "out"}) {
      model::Point h = path.v[j] + (side[0] == 'i' ? path.i[j] : path.o[j]);
      // A zero handle lies on its node and cannot be told apart from it, so it is not offered.
      if ((side[0] == 'i' ? path.i[j] : path.o[j]) == model::Point{0, 0}) continue;
      // The first handle within reach is taken, not the nearest; in is tried before out.
      if (distance(model::applyMatrix(on->matrix, h), p) <= nodeRadius)
        return Value::object({{"kind", side}, {"index", static_cast<double>(j)}});
    }
  }
  // Segments: distances measured on the canvas, so the linear part of the
  // layer's mapping goes into the search and the tolerance is 8 pixels.
  auto inverse = model::invertMatrix(on->matrix);
  if (!inverse) return Value();
  model::Point local = model::applyMatrix(*inverse, p);
  model::Matrix linear = on->matrix;
  linear.e = linear.f = 0;
  auto hit = model::nearestOnPath(path, local, linear, 8 * pixel);
  // A hit at 0 or 1 is an end of the segment, which is a node already tried with the smaller
  // radius. A press 7.5 pixels beyond an open end therefore finds nothing.
  if (hit && hit->at > 0 && hit->at < 1)
    return Value::object(
        {{"kind", "segment"}, {"index", static_cast<double>(hit->index)}, {"t", hit->at}});
  return Value();
}

namespace {

bool hasStarItem(const Value& layer) {
  // Looks only at items directly inside the top-level groups, not in groups nested deeper.
  for (const Value& group : layer["shapes"].items())
    for (const Value& item : group["it"].items())
      if (item["ty"].as_string() == "sr") return true;
  return false;
}

void enterPathMode(Instance& in) {
  in.state.pathMode = true;
  // Old indices could point into a different path, so node editing begins with nothing selected.
  in.state.selectedPoints.clear();
  in.touch();
}

}  // namespace

Outcome startNodeEditing(Instance& in) {
  if (!in.activeDocument()) return noDocument();
  if (in.state.selectedIds.size() != 1) return Outcome::ok(Value::object({{"editing", false}}));
  if (editedPath(in)) {
    enterPathMode(in);
    return Outcome::ok(Value::object({{"editing", true}}));
  }
  LayerId id = *in.primary();
  const Value& layer = *in.findLayer(id);
  // Until a path is there to edit, the layer is not in node editing.
  in.state.pathMode = false;
  double ty = model::numberOr(layer["ty"], -1);
  if (ty == 2) return refuse(in, "图片图层没有可编辑的形状路径，可以编辑蒙版");
  if (ty == 4 && hasStarItem(layer)) return refuse(in, "多边形 / 星形请在几何面板调整点数与半径");
  // Only type 4 is converted. Other types keep an empty conversion and fall through to the refusal
  // with the general text.
  model::PathConversion converted =
      ty == 4 ? model::convertToPathItem(layer) : model::PathConversion{};
  if (!converted.layer) {
    return refuse(in, converted.notice.empty() ? "此图层的结构暂不支持节点编辑" : converted.notice);
  }
  in.changeLayer(id, [&](const Value&) -> std::optional<Value> { return converted.layer; });
  // Asked again after the conversion, so the mode is entered only once the changed layer resolves
  // to an editable path.
  if (!editedPath(in)) return refuse(in, "此图层的结构暂不支持节点编辑");
  enterPathMode(in);
  in.setNotice(model::kConverted);
  return Outcome::ok(Value::object({{"editing", true}}));
}

Outcome selectPathPoints(Instance& in, const std::vector<int>& indices) {
  std::vector<int> next = indices;
  // The stored list is sorted and free of duplicates, so the same set in another order counts as
  // no change.
  std::sort(next.begin(), next.end());
  next.erase(std::unique(next.begin(), next.end()), next.end());
  if (next != in.state.selectedPoints) {
    in.state.selectedPoints = next;
    // The active point comes from the caller's order, not the sorted one: [5, 2, 2] selects [2, 5]
    // and makes 2 active.
    if (!next.empty()) in.state.pointIndex = indices.back();
    in.touch();
  }
  return Outcome::ok();
}

Outcome marqueeSelectPoints(Instance& in, model::Point a, model::Point b, bool additive) {
  auto on = pathOnCanvas(in);
  if (!on) return Outcome::fail(kNotFound, "No path is being node-edited.");
  double left = std::min(a.x, b.x), right = std::max(a.x, b.x);
  double top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
  // Nodes picked a second time are removed as duplicates by selectPathPoints. Without `additive`,
  // a box that holds no node clears the selection.
  std::vector<int> picked = additive ? in.state.selectedPoints : std::vector<int>{};
  for (std::size_t k = 0; k < on->path.size(); ++k) {
    model::Point p = model::applyMatrix(on->matrix, on->path.v[k]);
    if (p.x >= left && p.x <= right && p.y >= top && p.y <= bottom)
      picked.push_back(static_cast<int>(k));
  }
  return selectPathPoints(in, picked);
}

Outcome dragPathPart(Instance& in, std::string_view kind, std::size_t index, std::string_view side,
                     double t, model::Point delta) {
  if (!in.activeDocument()) return noDocument();
  if (in.state.interaction != Interaction::Drag)
    return Outcome::fail(kRefused, "No canvas drag is in progress.");
  in.rewindDrag();
  auto on = pathOnCanvas(in);
  if (!on) return Outcome::fail(kNotFound, "No path is being node-edited.");
  auto d = localDelta(on->matrix, delta);
  if (!d) return Outcome::ok();
  model::PathShape path = on->path;
  // Moving vertices works from the selection and ignores `index`; the other kinds use it as an
  // array position, so it must be in range.
  if (index >= path.size() && kind != "vertices")
    return Outcome::fail(kInvalidInput, "The node index is out of range.", "input.index");
  if (kind == "vertices") {
    for (int k : in.state.selectedPoints)
      if (k >= 0 && static_cast<std::size_t>(k) < path.size())
        path.v[static_cast<std::size_t>(k)] = path.v[static_cast<std::size_t>(k)] + *d;
  } else if (kind == "handle") {
    bool isIn = side == "in";
    // The handle's offset from its node takes the displacement directly; the current handle mode
    // decides how setHandle treats the opposite side.
    model::Point value = (isIn ? path.i[index] : path.o[index]) + *d;
    model::setHandle(path, index, isIn ? model::HandleSide::In : model::HandleSide::Out, value,
                     model::tangentModeFromName(in.state.handleMode));
  } else if (kind == "bend") {
    model::bendSegment(path, index, t, *d);
  } else if (kind == "pull") {
    // The last node of an open path has no segment after it, so its in handle is pulled instead:
    // index 3 of four nodes pulls in, while index 2 pulls out.
    bool last = !path.closed && index + 1 == path.size();
    model::Point value = (last ? path.i[index] : path.o[index]) + *d;
    model::setHandle(path, index, last ? model::HandleSide::In : model::HandleSide::Out, value,
                     model::TangentMode::Mirrored);
  } else {
    return Outcome::fail(kInvalidInput, "Unknown path drag.", "input.kind");
  }
  return modifyEditedPath(in, path, std::nullopt);
}

}  // namespace qm::core
