/*
 * Answers a read of path geometry in one of two forms: a paged list of a layer's shape paths, or a
 * paged list of one path's vertices at a frame. The list of paths comes back when no path is named
 * and the layer does not have exactly one. Otherwise the path is resolved, evaluated at the frame
 * and, for composition space, mapped through the layer and group transforms.
 */
#include "engine/agent/path_nodes.h"

#include <cmath>

#include "engine/agent/kinds.h"
#include "engine/agent/path_target.h"
#include "engine/core/instance.h"
#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"
#include "engine/model/path_property.h"

namespace qm::agent {

namespace {

using model::Matrix;
using model::Point;

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Value pointJson(Point p) { return Value::array({p.x, p.y}); }

}  // namespace

ToolOutcome readPathNodes(const Instance& in, const Value& layer, const Value& input,
                          double frame) {
  std::string space(input["coordinateSpace"].as_string("local"));
  const Value* shapePathIn = input.find("shapePath");
  const Value* maskIn = input.find("maskIndex");
  if (shapePathIn && maskIn) return invalidInput("Choose either shapePath or maskIndex.");

  if (!shapePathIn && !maskIn) {
    std::vector<ShapePathEntry> paths = listShapePaths(layer);
    // A single path falls through and its vertices are read directly. With none, the result is an
    // empty list with pathCount 0, not an error.
    if (paths.size() != 1) {
      Page p = page(paths.size(), input["pathOffset"].as_number(0));
      json::ArrayBuilder list;
      for (std::size_t i = p.begin; i < p.end; ++i)
        list.push(
            Value::object({{"shapePath", indexList(paths[i].path)}, {"name", paths[i].name}}));
      return ToolOutcome::ok(
          withScope(in, {{Value("layerId"), layer["ind"]},
                         {Value("frame"), Value(frame)},
                         {Value("coordinateSpace"), Value(space)},
                         {Value("paths"), list.build()},
                         {Value("pathCount"), Value(static_cast<double>(paths.size()))},
                         {Value("nextPathOffset"), p.next}}));
    }
  }
  PathTargetLookup found = editablePathTarget(layer, input);
  if (found.error) return toolError(found.error->code, found.error->message);
  const PathTarget& target = found.target;
  const Value* prop = target.property;
  auto shape = model::pathAtFrame(*prop, frame);
  if (!shape)
    return toolError("UNSUPPORTED_PROPERTY",
                     "This B\u00e9zier path has unsupported vertex data or keyframes.");

  // Stays empty for a space other than composition, and the loop below then returns the stored
  // local values.
  std::optional<Matrix> matrix;
  if (space == "composition") {
    matrix = pathMatrix(in, layer, target, frame);
    if (!matrix) return unmappableTransform();
  }

  Page p = page(shape->v.size(), input["nodeOffset"].as_number(0));
  json::ArrayBuilder nodes;
  for (std::size_t i = p.begin; i < p.end; ++i) {
    Point point = shape->v[i];
    // Handle arrays shorter than the vertex array read as zero handles instead of past the end.
    Point inT = i < shape->i.size() ? shape->i[i] : Point{};
    Point outT = i < shape->o.size() ? shape->o[i] : Point{};
    if (matrix) {
      point = model::applyMatrix(*matrix, point);
      // Handles are offsets from their vertex, so only the linear part applies. Under a move by
      // (100, 50), the point (10, 0) becomes (110, 50) while a handle (5, 0) stays (5, 0).
      inT = model::applyLinear(*matrix, inT);
      outT = model::applyLinear(*matrix, outT);
      // JSON has no infinity or NaN, so one such value fails the whole read.
      if (!finite(point) || !finite(inT) || !finite(outT))
        return toolError("UNSUPPORTED_TRANSFORM",
                         "The path transform is not invertible at this frame. Use coordinateSpace: "
                         "local.");
    }
    // nodeIndex counts from the start of the path, not of the page, so it stays the same whatever
    // nodeOffset was asked for.
    nodes.push(Value::object({{"nodeIndex", static_cast<double>(i)},
                              {"point", pointJson(point)},
                              {"inTangent", pointJson(inT)},
                              {"outTangent", pointJson(outT)}}));
  }
  std::vector<json::Member> out{{Value("layerId"), layer["ind"]},
                                {Value("frame"), Value(frame)},
                                {Value("coordinateSpace"), Value(space)}};
  out.push_back(targetMember(target));
  out.push_back({Value("animated"), Value(model::truthy((*prop)["a"]))});
  out.push_back({Value("closed"), Value(shape->closed)});
  out.push_back({Value("vertexCount"), Value(static_cast<double>(shape->v.size()))});
  out.push_back({Value("nodes"), nodes.build()});
  out.push_back({Value("nextNodeOffset"), p.next});
  return ToolOutcome::ok(withScope(in, std::move(out)));
}

}  // namespace qm::agent
