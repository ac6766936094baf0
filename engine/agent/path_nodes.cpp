#include "engine/agent/path_nodes.h"

#include <cmath>

#include "engine/agent/kinds.h"
#include "engine/agent/layer_detail.h"
#include "engine/core/instance.h"
#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"
#include "engine/model/masks.h"
#include "engine/model/path_property.h"
#include "engine/model/transform.h"

namespace qm::agent {

namespace {

using model::Matrix;
using model::Point;

struct ShapePathEntry {
  std::vector<std::size_t> path;
  Value name;
};

void listPaths(const Value& items, std::vector<std::size_t>& path,
               std::vector<ShapePathEntry>& out) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Value& item = items[i];
    std::string_view ty = item["ty"].as_string();
    path.push_back(i);
    if (ty == "sh")
      out.push_back({path, item["nm"].is_string()
                               ? Value(firstCharacters(item["nm"].as_string(), 140))
                               : Value()});
    else if (ty == "gr" && path.size() < 64)
      listPaths(item["it"], path, out);
    path.pop_back();
  }
}

Value indexList(const std::vector<std::size_t>& path) {
  json::ArrayBuilder b(path.size());
  for (std::size_t i : path) b.push(Value(static_cast<double>(i)));
  return b.build();
}

// The matrix of a shape group's transform item at the frame; none for a skew.
std::optional<Matrix> groupMatrix(const Value& group, double frame) {
  const Value* tr = nullptr;
  for (const Value& item : group["it"].items())
    if (item["ty"].as_string() == "tr") tr = &item;
  if (!tr) return Matrix{};
  auto pair = [&](const char* key, Point fallback) {
    const Value* p = tr->find(key);
    if (!p) return fallback;
    std::vector<double> v = model::valueAtFrame(*p, frame);
    return v.size() >= 2 ? Point{v[0], v[1]} : fallback;
  };
  auto first = [&](const char* key, double fallback) {
    const Value* p = tr->find(key);
    if (!p) return fallback;
    std::vector<double> v = model::valueAtFrame(*p, frame);
    return v.empty() ? fallback : v[0];
  };
  if (first("sk", 0) != 0) return std::nullopt;
  model::LayerTransform t;
  t.position = pair("p", {0, 0});
  t.anchor = pair("a", {0, 0});
  Point s = pair("s", {100, 100});
  t.scale = {s.x / 100, s.y / 100};
  t.rotation = first("r", 0);
  return model::transformToMatrix(t);
}

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Value pointJson(Point p) { return Value::array({p.x, p.y}); }

}  // namespace

ToolOutcome readPathNodes(const Instance& in, const Value& layer, const Value& input,
                          double frame) {
  std::string space(input["coordinateSpace"].as_string("local"));
  const Value* shapePathIn = input.find("shapePath");
  const Value* maskIn = input.find("maskIndex");
  if (shapePathIn && maskIn) return invalidInput("Choose either shapePath or maskIndex.");

  std::vector<std::size_t> shapePath;
  if (shapePathIn)
    for (const Value& v : shapePathIn->items())
      shapePath.push_back(static_cast<std::size_t>(v.as_number()));
  if (!shapePathIn && !maskIn) {
    std::vector<ShapePathEntry> paths;
    std::vector<std::size_t> walk;
    listPaths(layer["shapes"], walk, paths);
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
    shapePath = paths.front().path;
  }

  // The path property, and the shape groups above a shape path.
  const Value* prop = nullptr;
  std::vector<const Value*> groups;
  if (maskIn) {
    double index = maskIn->as_number();
    const Value& masks = layer["masksProperties"];
    if (index >= static_cast<double>(masks.size()))
      return toolError("MASK_NOT_FOUND", "Read get_layer_detail for the latest maskIndex.");
    const Value& mask = masks[static_cast<std::size_t>(index)];
    if (model::numberOr(layer["ty"], -1) == 2 && mask["nm"].as_string() == model::kCropMaskName)
      return toolError("UNSUPPORTED_MASK", "This mask is managed by the image crop controls.");
    prop = mask.find("pt");
  } else {
    const Value* items = &layer["shapes"];
    const Value* item = nullptr;
    for (std::size_t k = 0; k < shapePath.size(); ++k) {
      if (shapePath[k] >= items->size()) {
        item = nullptr;
        break;
      }
      item = &(*items)[shapePath[k]];
      if (k + 1 < shapePath.size()) {
        if ((*item)["ty"].as_string() != "gr") {
          item = nullptr;
          break;
        }
        groups.push_back(item);
        items = &(*item)["it"];
      }
    }
    if (!item || (*item)["ty"].as_string() != "sh")
      return toolError(
          "PATH_NOT_FOUND",
          "No B\u00e9zier path at that shapePath. Call get_path_nodes to find the path.");
    prop = item->find("ks");
  }
  if (!prop || !prop->is_object() || prop->contains("x") || model::truthy((*prop)["s"]))
    return toolError("UNSUPPORTED_PROPERTY", "This B\u00e9zier path is not directly editable.");
  auto shape = model::pathAtFrame(*prop, frame);
  if (!shape)
    return toolError("UNSUPPORTED_PROPERTY",
                     "This B\u00e9zier path has unsupported vertex data or keyframes.");

  std::optional<Matrix> matrix;
  if (space == "composition") {
    matrix = model::worldMatrix(layer, frame, in.layers());
    for (const Value* g : groups) {
      if (!matrix) break;
      auto m = groupMatrix(*g, frame);
      matrix = m ? std::optional<Matrix>(model::multiplyMatrix(*matrix, *m)) : std::nullopt;
    }
    if (!matrix)
      return toolError("UNSUPPORTED_TRANSFORM",
                       "The path transform cannot be mapped to the composition at this frame. Use "
                       "coordinateSpace: local.");
  }

  Page p = page(shape->v.size(), input["nodeOffset"].as_number(0));
  json::ArrayBuilder nodes;
  for (std::size_t i = p.begin; i < p.end; ++i) {
    Point point = shape->v[i];
    Point inT = i < shape->i.size() ? shape->i[i] : Point{};
    Point outT = i < shape->o.size() ? shape->o[i] : Point{};
    if (matrix) {
      point = model::applyMatrix(*matrix, point);
      inT = model::applyLinear(*matrix, inT);
      outT = model::applyLinear(*matrix, outT);
      if (!finite(point) || !finite(inT) || !finite(outT))
        return toolError("UNSUPPORTED_TRANSFORM",
                         "The path transform is not invertible at this frame. Use coordinateSpace: "
                         "local.");
    }
    nodes.push(Value::object({{"nodeIndex", static_cast<double>(i)},
                              {"point", pointJson(point)},
                              {"inTangent", pointJson(inT)},
                              {"outTangent", pointJson(outT)}}));
  }
  std::vector<json::Member> out{{Value("layerId"), layer["ind"]},
                                {Value("frame"), Value(frame)},
                                {Value("coordinateSpace"), Value(space)}};
  if (maskIn)
    out.push_back({Value("maskIndex"), *maskIn});
  else
    out.push_back({Value("shapePath"), indexList(shapePath)});
  out.push_back({Value("animated"), Value(model::truthy((*prop)["a"]))});
  out.push_back({Value("closed"), Value(shape->closed)});
  out.push_back({Value("vertexCount"), Value(static_cast<double>(shape->v.size()))});
  out.push_back({Value("nodes"), nodes.build()});
  out.push_back({Value("nextNodeOffset"), p.next});
  return ToolOutcome::ok(withScope(in, std::move(out)));
}

}  // namespace qm::agent
