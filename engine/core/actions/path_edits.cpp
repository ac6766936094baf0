/*
 * Finds the path open for node editing and changes its shape at the current frame. Each edit
 * resolves the target again from the selection state through editedPath, which also checks that
 * the layer, the property and a readable path exist; the edits rely on that when they dereference
 * their lookups. Smoothing a node ends in modifyEditedPath, while adding or deleting one has its
 * own route because it changes the node count. Refusals from the model are turned into catalogue
 * keys before they are passed on.
 */
#include "engine/core/actions/path_edits.h"

#include "engine/core/commands/define.h"
#include "engine/model/keyframes.h"
#include "engine/model/path_edit.h"
#include "engine/model/path_property.h"
#include "engine/model/property_path.h"

namespace qm::core {

namespace {

// "shapes.a.it.b.it.c.ks" for the index path [a, b, c].
std::optional<std::string> shapePathProperty(const Value& indexPath) {
  if (!indexPath.is_array() || indexPath.empty()) return std::nullopt;
  std::string out = "shapes";
  bool first = true;
  for (const Value& step : indexPath.items()) {
    // A negative or fractional step cannot name an item, so the whole path is rejected rather than
    // cut short.
    if (!step.is_integer() || step.as_number() < 0) return std::nullopt;
    // The first index sits directly under shapes, later ones inside a group's it list: [2, 0]
    // gives shapes.2.it.0.ks.
    if (!first) out += ".it";
    out += "." + model::numberText(step.as_number());
    first = false;
  }
  return out + ".ks";
}

Outcome noEditedPath() {
  return Outcome::fail(kNotFound,
                       "No path is being node-edited: select a path item, a layer with a single "
                       "path, or a mask of the selected layer.");
}

}  // namespace

std::optional<EditedPath> editedPath(const Instance& in) {
  const Value* layer = in.primaryLayer();
  if (!layer) return std::nullopt;
  EditedPath out;
  // Relies on primary() being set once primaryLayer() has returned a layer.
  out.layerId = *in.primary();
  // A chosen mask wins. A stored shape path counts only if its layerId is this layer's, so one
  // left from another layer falls through to the single-path case.
  if (in.state.maskIndex) {
    out.property = "masksProperties." + std::to_string(*in.state.maskIndex) + ".pt";
    out.mask = true;
  } else if (in.state.shapePath.is_object() &&
             model::idText(in.state.shapePath["layerId"]) == idString(out.layerId)) {
    auto p = shapePathProperty(in.state.shapePath["path"]);
    // A malformed index path ends the search here; the single-path case is not tried in its place.
    if (!p) return std::nullopt;
    out.property = *p;
  } else if (auto single = model::singlePathPropertyPath(*layer)) {
    out.property = *single;
  } else {
    return std::nullopt;
  }
  // Stored indices can outlive the item they name, so the property must still exist and hold a
  // path at this frame.
  const Value* prop = model::propertyAt(*layer, out.property);
  if (!prop || !model::pathAtFrame(*prop, in.frame())) return std::nullopt;
  return out;
}

std::string pathRefusalKey(const std::string& modelText) {
  if (modelText == model::kAnimatedTopologyRefusal) return "动画路径需保持节点数一致";
  if (modelText == model::kClosedPathMinimum) return "闭合路径至少需要 3 个节点";
  if (modelText == model::kOpenPathMinimum) return "开放路径至少需要 2 个节点";
  // Text that matches no known refusal is passed on unchanged.
  return modelText;
}

Outcome modifyEditedPath(Instance& in, const model::PathShape& path,
                         const std::optional<std::string>& mergeKey) {
  auto target = editedPath(in);
  if (!target) return noEditedPath();
  const Value* layer = in.findLayer(target->layerId);
  if ((*layer)["locked"].as_bool(false)) return Outcome::ok();
  // The callback can only return a value or nothing, so a node-count mismatch is carried out
  // through this flag and refused once changePaintProperty has returned.
  bool countChanged = false;
  double frame = in.frame();
  in.changePaintProperty(target->layerId, target->property,
                         [&](const Value& prop) -> std::optional<Value> {
                           auto writable = model::writablePathAt(prop, frame);
                           if (!writable) return std::nullopt;
                           // Every key of an animated path keeps the same number of nodes.
                           if (model::isAnimated(prop) && writable->path.size() != path.size()) {
                             countChanged = true;
                             return std::nullopt;
                           }
                           // Stores into the property that writablePathAt returned, not into prop,
                           // so what it prepared for writing is kept.
                           return model::storePathAt(writable->property, frame, path);
                         },
                         {mergeKey});
  if (countChanged) return refuse(in, pathRefusalKey(model::kAnimatedTopologyRefusal));
  return Outcome::ok();
}

Outcome editEditedPathTopology(Instance& in, TopologyEdit edit, std::size_t index, double t) {
  auto target = editedPath(in);
  if (!target) return noEditedPath();
  const Value& layer = *in.findLayer(target->layerId);
  if (layer["locked"].as_bool(false)) return Outcome::ok();
  const Value& prop = *model::propertyAt(layer, target->property);
  double frame = in.frame();
  model::PathTopologyEdit result = edit == TopologyEdit::Insert
                                       ? model::insertPathVertex(prop, frame, index, t)
                                       : model::deletePathVertex(prop, frame, index);
  // A refusal is a rule the model explains in text. No property and no refusal means that the
  // index named no segment or node, which is reported as invalid input.
  if (!result.refusal.empty()) return refuse(in, pathRefusalKey(result.refusal));
  if (!result.property)
    return Outcome::fail(kInvalidInput,
                         edit == TopologyEdit::Insert
                             ? "The path has no segment " + std::to_string(index) + "."
                             : "The path has no node " + std::to_string(index) + ".",
                         "input.index");
  // The edit is already computed, so the callback ignores its argument and hands over this value.
  const Value next = *result.property;
  in.changePaintProperty(target->layerId, target->property,
                         [&](const Value&) -> std::optional<Value> { return next; });
  // Adding or deleting a node shifts the indices after it, so the selection moves to the vertex
  // the model reports.
  if (result.vertex) in.state.selectedPoints = {static_cast<int>(*result.vertex)};
  in.state.pointIndex = result.vertex ? static_cast<int>(*result.vertex) : 0;
  in.touch();
  return Outcome::ok(Value::object(
      {{"vertex", result.vertex ? Value(static_cast<double>(*result.vertex)) : Value()}}));
}

Outcome toggleEditedVertexSmooth(Instance& in, std::size_t index,
                                 const std::optional<std::string>& mergeKey) {
  auto target = editedPath(in);
  if (!target) return noEditedPath();
  const Value& layer = *in.findLayer(target->layerId);
  auto path = model::pathAtFrame(*model::propertyAt(layer, target->property), in.frame());
  if (!path || index >= path->size())
    return Outcome::fail(kInvalidInput, "The path has no node " + std::to_string(index) + ".",
                         "input.index");
  // Changes only the local path; modifyEditedPath writes it back, and leaves a locked layer as it
  // is.
  model::toggleVertexSmooth(*path, index);
  return modifyEditedPath(in, *path, mergeKey);
}

Outcome editMaskPath(Instance& in, std::size_t index) {
  const Value* layer = in.primaryLayer();
  if (!layer) return Outcome::fail(kNotFound, "No layer is selected.");
  const Value* prop = model::propertyAt(*layer, "masksProperties." + std::to_string(index) + ".pt");
  if (!prop)
    return Outcome::fail(kNotFound, "The selected layer has no mask " + std::to_string(index) + ".",
                         "input.index");
  // The last check before any state is written, so a failure leaves the current node editing as it
  // was.
  if (!model::pathAtFrame(*prop, in.frame())) return refuse(in, "该蒙版路径缺少可编辑数据");
  in.state.maskIndex = static_cast<int>(index);
  // The shape item and the selected points belong to the path edited before; clearing them keeps
  // their indices from being applied to the mask.
  in.state.shapePath = Value();
  in.state.shapeGroup = Value();
  in.state.selectedPoints.clear();
  in.state.pointIndex = 0;
  in.state.pathMode = true;
  in.touch();
  return Outcome::ok();
}

}  // namespace qm::core
