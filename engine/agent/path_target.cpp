/*
 * Finds the path that a tool should work on and the matrix that places it in the composition. When
 * no path is named, the layer's shape paths are listed and the only one goes through the same walk
 * as a named path. The walk records the steps to the property and the groups it passed, and
 * pathMatrix later reads those groups. The pointers in a PathTarget lead into the layer value it
 * was found in, so that value must outlive the target.
 */
#include "engine/agent/path_target.h"

#include "engine/agent/kinds.h"
#include "engine/agent/layer_detail.h"
#include "engine/core/instance.h"
#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"
#include "engine/model/masks.h"
#include "engine/model/transform.h"

namespace qm::agent {

namespace {

using model::Matrix;
using model::Point;

// path is one shared stack: an index is pushed before its item is looked at and popped after, and
// a found path gets a copy. Groups are no longer entered at 64 indices, which bounds the
// recursion.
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

// The matrix of a shape group's transform item at the frame; none for a skew.
std::optional<Matrix> groupMatrix(const Value& group, double frame) {
  // If a group holds several transform items, the last one wins.
  const Value* tr = nullptr;
  for (const Value& item : group["it"].items())
    if (item["ty"].as_string() == "tr") tr = &item;
  if (!tr) return Matrix{};
  // A missing property, or one with fewer than two numbers at this frame, gives the fallback.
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
  // Tested at this frame only, so a path under an animated skew can still be mapped on frames
  // where the skew is 0.
  if (first("sk", 0) != 0) return std::nullopt;
  model::LayerTransform t;
  t.position = pair("p", {0, 0});
  t.anchor = pair("a", {0, 0});
  Point s = pair("s", {100, 100});
  // Scale is stored in percent: 150 becomes a factor of 1.5.
  t.scale = {s.x / 100, s.y / 100};
  t.rotation = first("r", 0);
  return model::transformToMatrix(t);
}

PathTargetLookup failure(std::string code, std::string message) {
  return {{}, Error{std::move(code), std::move(message), ""}};
}

}  // namespace

std::vector<ShapePathEntry> listShapePaths(const Value& layer) {
  std::vector<ShapePathEntry> paths;
  std::vector<std::size_t> walk;
  listPaths(layer["shapes"], walk, paths);
  return paths;
}

Value indexList(const std::vector<std::size_t>& path) {
  json::ArrayBuilder b(path.size());
  for (std::size_t i : path) b.push(Value(static_cast<double>(i)));
  return b.build();
}

PathTargetLookup namedPathTarget(const Value& layer, const Value* shapePath,
                                 const Value* maskIndex) {
  PathTarget t;
  const Value* prop = nullptr;
  if (maskIndex) {
    double index = maskIndex->as_number();
    const Value& masks = layer["masksProperties"];
    // Compared as doubles before the cast, so an index too large for size_t is refused and not
    // converted.
    if (index >= static_cast<double>(masks.size()))
      return failure("MASK_NOT_FOUND", "Read get_layer_detail for the latest maskIndex.");
    const Value& mask = masks[static_cast<std::size_t>(index)];
    if (model::numberOr(layer["ty"], -1) == 2 && mask["nm"].as_string() == model::kCropMaskName)
      return failure("UNSUPPORTED_MASK", "This mask is managed by the image crop controls.");
    t.mask = static_cast<std::size_t>(index);
    t.steps = {"masksProperties", *t.mask, "pt"};
    prop = mask.find("pt");
  } else {
    for (const Value& v : shapePath->items())
      t.shapePath.push_back(static_cast<std::size_t>(v.as_number()));
    // For shapePath [0, 2, 1] this enters group 0, then group 2 inside it, then takes item 1.
    // steps becomes shapes, 0, it, 2, it, 1, ks, and groups holds the two groups, outermost first.
    const Value* items = &layer["shapes"];
    const Value* item = nullptr;
    t.steps = {"shapes"};
    for (std::size_t k = 0; k < t.shapePath.size(); ++k) {
      if (t.shapePath[k] >= items->size()) {
        item = nullptr;
        break;
      }
      item = &(*items)[t.shapePath[k]];
      t.steps.emplace_back(t.shapePath[k]);
      if (k + 1 < t.shapePath.size()) {
        if ((*item)["ty"].as_string() != "gr") {
          item = nullptr;
          break;
        }
        t.groups.push_back(item);
        items = &(*item)["it"];
        t.steps.emplace_back("it");
      }
    }
    // item is null for an empty shapePath, an index past the end and a step through something
    // other than a group.
    if (!item || (*item)["ty"].as_string() != "sh")
      return failure(
          "PATH_NOT_FOUND",
          "No B\u00e9zier path at that shapePath. Call get_path_nodes to find the path.");
    t.steps.emplace_back("ks");
    prop = item->find("ks");
  }
  // Both branches meet here, so a target returned without an error has a non-null property.
  if (!prop || !prop->is_object() || prop->contains("x") || model::truthy((*prop)["s"]))
    return failure("UNSUPPORTED_PROPERTY", "This B\u00e9zier path is not directly editable.");
  t.property = prop;
  return {std::move(t), std::nullopt};
}

PathTargetLookup editablePathTarget(const Value& layer, const Value& input) {
  const Value* shapePath = input.find("shapePath");
  const Value* maskIndex = input.find("maskIndex");
  if (shapePath && maskIndex)
    return failure(core::kInvalidInput, "Choose either shapePath or maskIndex.");
  if (shapePath || maskIndex) return namedPathTarget(layer, shapePath, maskIndex);
  std::vector<ShapePathEntry> paths = listShapePaths(layer);
  if (paths.empty())
    return failure(
        "PATH_NOT_FOUND",
        "This layer does not contain a B\u00e9zier shape path. For a mask, supply maskIndex.");
  if (paths.size() > 1)
    return failure("PATH_REQUIRED",
                   "Call get_path_nodes and supply the shapePath of an editable path.");
  // A local is enough because namedPathTarget copies the indices out of it.
  Value only = indexList(paths.front().path);
  return namedPathTarget(layer, &only, nullptr);
}

std::optional<Matrix> pathMatrix(const Instance& in, const Value& layer, const PathTarget& target,
                                 double frame) {
  std::optional<Matrix> matrix = model::worldMatrix(layer, frame, in.layers());
  // Groups run from outermost to innermost, so each matrix is multiplied on the right of those
  // above it. One group that cannot be mapped empties the result for good.
  for (const Value* g : target.groups) {
    if (!matrix) break;
    auto m = groupMatrix(*g, frame);
    matrix = m ? std::optional<Matrix>(model::multiplyMatrix(*matrix, *m)) : std::nullopt;
  }
  return matrix;
}

json::Member targetMember(const PathTarget& target) {
  if (target.mask) return {Value("maskIndex"), Value(static_cast<double>(*target.mask))};
  return {Value("shapePath"), indexList(target.shapePath)};
}

}  // namespace qm::agent
