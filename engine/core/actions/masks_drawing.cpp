/*
 * Runs three canvas tools that keep their progress in in.state: dragging a mask, drawing a pen
 * path and cropping an image. A begin or start call sets the interaction, a finish call turns the
 * input into geometry and edits the document, and a cancel call leaves the mode. Finishing a mask
 * or a drawing is refused unless it was started, while a crop can be applied directly.
 * maskDragPath, cropFrame and cropDrag only compute geometry to show and change no state. Masks
 * and crops alter an existing layer, whereas a pen path becomes a new layer on top.
 */
#include "engine/core/actions/masks_drawing.h"

#include <cmath>

#include "engine/core/actions/new_layers.h"
#include "engine/core/commands/define.h"
#include "engine/model/create.h"
#include "engine/model/geometry_json.h"
#include "engine/model/geometry_masks.h"
#include "engine/model/ids.h"
#include "engine/model/messages.h"
#include "engine/model/path_property.h"
#include "engine/model/transform.h"

namespace qm::core {

namespace {

// Any name other than "ellipse" counts as a rectangle, the same fallback that is used when the
// path is built.
const char* maskShapeName(const std::string& shape) { return shape == "ellipse" ? "椭圆" : "矩形"; }

// Geometry at the current frame, so an animated layer is measured as it is shown now. The frame
// rate falls back to 60 if the document has none.
std::optional<model::LayerGeometry> geometryOf(const Instance& in, const Value& layer) {
  model::GeometryScene scene{in.view()["assets"], model::numberOr(in.view()["fr"], 60)};
  return model::canvasGeometry(layer, in.frame(), in.layers(), std::nullopt, scene);
}

// Why the primary layer cannot take a drawn mask, or empty.
std::string maskRefusal(const Instance& in) {
  // An empty result guarantees that a primary layer exists and that its geometry can be computed.
  // finishMask and maskDragPath rely on this when they dereference both unchecked.
  const Value* layer = in.primaryLayer();
  if (!layer) return "请先选择一个图层再添加蒙版";
  if (!model::layerKindAcceptsMasks(model::layerKind(*layer))) return "该图层暂不支持绘制蒙版。";
  if (!geometryOf(in, *layer)) return "该图层的变换暂不支持蒙版";
  return {};
}

Value emptyDraft() {
  return Value::object(
      {{"i", Value::array()}, {"o", Value::array()}, {"v", Value::array()}, {"c", false}});
}

// The image layer a crop applies to, and its image size.
struct CropTarget {
  LayerId id;
  double w, h;
};
std::optional<CropTarget> cropTarget(const Instance& in, std::optional<LayerId> id) {
  // An explicit id wins; otherwise the primary layer is used.
  std::optional<LayerId> target = id ? id : in.primary();
  if (!target) return std::nullopt;
  const Value* layer = in.findLayer(*target);
  if (!layer || model::layerKind(*layer) != model::kImage || !(*layer)["refId"].is_string())
    return std::nullopt;
  for (const Value& asset : in.view()["assets"].items()) {
    if (model::idText(asset["id"]) != (*layer)["refId"].as_string()) continue;
    double w = model::numberOr(asset["w"], 0), h = model::numberOr(asset["h"], 0);
    // Written as !(w > 0) so that NaN fails as well as zero and missing sizes. cropDrag later
    // divides by both numbers.
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    return CropTarget{*target, w, h};
  }
  return std::nullopt;
}

Outcome noCropTarget() {
  return Outcome::fail(kInvalidInput,
                       "Cropping needs an image layer whose image (with its size) is in the file.",
                       "input.id");
}

Value cropJson(const model::CropRect& r) {
  return Value::object({{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}});
}

}  // namespace

// ---------------------------------------------------------------- masks

Outcome beginMask(Instance& in, const std::string& shape) {
  if (std::string why = maskRefusal(in); !why.empty()) return refuse(in, why);
  in.state.maskShape = shape;
  in.beginInteraction(Interaction::MaskDrag);
  in.setNotice("在画布上拖出{0}蒙版范围，单击覆盖整个图层", {model::tr(maskShapeName(shape))});
  return Outcome::ok();
}

Outcome finishMask(Instance& in, model::Point start, model::Point end, bool subtract) {
  if (in.state.interaction != Interaction::MaskDrag)
    return Outcome::fail(kRefused, "No mask is being drawn: call beginMask first.");
  // Checked again because the selection or the layer may have changed since beginMask; the mode
  // ends, as the drag can no longer succeed.
  if (std::string why = maskRefusal(in); !why.empty()) {
    in.endInteraction();
    return refuse(in, why);
  }
  LayerId id = *in.primary();
  const model::LayerGeometry g = *geometryOf(in, *in.primaryLayer());
  // A click moves less than 3 units on both axes: (2, 2) is a click, (2, 5) is a drag. A click
  // stands for the layer's whole box, so it needs a box with a positive size.
  bool click = std::abs(end.x - start.x) < 3 && std::abs(end.y - start.y) < 3;
  // Returns with the interaction still running, so the user can go on and drag out a range as the
  // message asks.
  if (click && !(g.size.x > 0 && g.size.y > 0))
    return refuse(in, "无法计算图层边界，请在画布上拖出蒙版范围");
  // A copy, because the state field is cleared before the closing notice needs the name.
  const std::string shape = in.state.maskShape;
  model::PathShape path = model::maskPathFromDrag(
      g, start, end, shape == "ellipse" ? model::MaskShape::Ellipse : model::MaskShape::Rectangle);
  // Counted before the edit: with two masks present the new one gets index 2.
  std::size_t index = (*in.primaryLayer())["masksProperties"].size();
  bool added = in.changeLayer(id, [&](const Value& layer) {
    return model::addMask(layer, model::pathToValue(path), subtract ? "s" : "a");
  });
  // The tool is left whether or not the mask was added, so a failed edit does not keep the canvas
  // in mask mode.
  in.state.maskShape.clear();
  in.endInteraction();
  if (!added) return refuse(in, "该图层暂不支持绘制蒙版。");
  // Opens the new mask for node editing. The shape path and selected points are cleared because
  // they refer to whatever was edited before.
  in.state.maskIndex = static_cast<int>(index);
  in.state.shapePath = Value();
  in.state.selectedPoints.clear();
  in.state.pathMode = true;
  in.setNotice("已添加{0}蒙版，拖动节点可调整轮廓", {model::tr(maskShapeName(shape))});
  return Outcome::ok(Value::object({{"maskIndex", static_cast<double>(index)}}));
}

Value maskDragPath(const Instance& in, model::Point start, model::Point end) {
  // The conditions match those of finishMask, so a path is shown only for a drag that would be
  // accepted there.
  if (in.state.interaction != Interaction::MaskDrag || !maskRefusal(in).empty()) return Value();
  const model::LayerGeometry g = *geometryOf(in, *in.primaryLayer());
  bool click = std::abs(end.x - start.x) < 3 && std::abs(end.y - start.y) < 3;
  if (click && !(g.size.x > 0 && g.size.y > 0)) return Value();
  return model::pathToValue(model::maskPathFromDrag(
      g, start, end,
      in.state.maskShape == "ellipse" ? model::MaskShape::Ellipse : model::MaskShape::Rectangle));
}

Outcome cancelMask(Instance& in) {
  if (in.state.interaction != Interaction::MaskDrag) return Outcome::ok();
  in.state.maskShape.clear();
  in.cancelInteraction();
  return Outcome::ok();
}

// ---------------------------------------------------------------- pen drawing

Outcome startDrawing(Instance& in) {
  if (!in.activeDocument()) return noDocument();
  // Starting again during a drawing keeps the draft instead of emptying it.
  if (in.state.drawing) return Outcome::ok();
  in.state.drawing = true;
  in.state.draftPath = emptyDraft();
  in.beginInteraction(Interaction::Drawing);
  in.setNotice("点击画布添加节点，拖动创建曲线；Enter 完成，Esc 取消");
  return Outcome::ok();
}

Outcome setDraftPath(Instance& in, const model::PathShape& path) {
  if (!in.state.drawing) return Outcome::fail(kRefused, "No pen drawing is in progress.");
  Value next = model::pathToValue(path);
  // An identical path is dropped without a touch, so repeated pointer events cause no needless
  // updates.
  if (next == in.state.draftPath) return Outcome::ok();
  in.state.draftPath = next;
  in.touch();
  return Outcome::ok();
}

Outcome finishDrawing(Instance& in, bool closed, const std::optional<model::PathShape>& given) {
  if (!in.state.drawing) return Outcome::fail(kRefused, "No pen drawing is in progress.");
  model::PathShape path;
  // A given path takes precedence over the draft. If neither can be read the path stays empty and
  // fails the node count below.
  if (given) {
    path = *given;
  } else if (auto draft = model::pathFromValue(in.state.draftPath)) {
    path = *draft;
  }
  // These refusals come before any state is changed, so the drawing continues and more nodes can
  // be added.
  if (closed && path.size() < 3) return refuse(in, "闭合路径至少需要 3 个节点");
  if (!closed && path.size() < 2) return refuse(in, "开放路径至少需要 2 个节点");
  if (!model::isUsablePath(path))
    return Outcome::fail(kInvalidInput, "The path must hold 2 to 2000 finite nodes.", "input.path");
  // The argument decides, whatever closed flag the path brought along.
  path.closed = closed;
  const Value& view = in.view();
  LayerId id = model::nextLayerId(view["layers"]);
  Value layer =
      model::createPathLayer(id, model::numberOr(view["w"], 0), model::numberOr(view["h"], 0),
                             model::numberOr(view["op"], 0), model::pathToValue(path));
  in.change([&](const Value& v) { return withLayerOnTop(v, layer); });
  linkNewLayerScale(in, id);
  in.state.drawing = false;
  in.state.draftPath = Value();
  // Another interaction may have replaced the drawing by now, and that one must not be ended here.
  if (in.state.interaction == Interaction::Drawing) in.endInteraction();
  in.setSelection({id});
  // With no mask index left over, path mode applies to the new layer's own path and not to a mask.
  in.state.maskIndex.reset();
  in.state.pathMode = true;
  in.setNotice(closed ? "已创建闭合路径" : "已创建开放路径");
  return Outcome::ok(Value::object({{"layerId", static_cast<double>(id)}}));
}

Outcome cancelDrawing(Instance& in) {
  if (!in.state.drawing) return Outcome::ok();
  in.state.drawing = false;
  in.state.draftPath = Value();
  if (in.state.interaction == Interaction::Drawing) in.endInteraction();
  in.setNotice("已取消绘制");
  return Outcome::ok();
}

// ---------------------------------------------------------------- image crop

Outcome beginImageCrop(Instance& in, std::optional<LayerId> id) {
  auto target = cropTarget(in, id);
  if (!target) return noCropTarget();
  const Value& layer = *in.findLayer(target->id);
  if (layer["locked"].as_bool(false))
    return Outcome::fail(kRefused, "The image layer is locked.", "input.id");
  // Starts from the crop the layer already has, or from a default CropRect if it has none. The
  // locked check comes first, so a refusal starts no interaction.
  model::CropRect current =
      model::cropBounds(layer, target->w, target->h).value_or(model::CropRect{});
  in.beginInteraction(Interaction::ImageCrop);
  return Outcome::ok(
      Value::object({{"layerId", static_cast<double>(target->id)}, {"crop", cropJson(current)}}));
}

Outcome finishImageCrop(Instance& in, std::optional<LayerId> id, model::CropRect rect) {
  auto target = cropTarget(in, id);
  if (!target) return noCropTarget();
  // Ended before the locked check, so a refused crop still leaves crop mode. The layer is looked
  // up afterwards, since a reference taken earlier might not survive the call.
  if (in.state.interaction == Interaction::ImageCrop) in.endInteraction();
  const Value& layer = *in.findLayer(target->id);
  if (layer["locked"].as_bool(false))
    return Outcome::fail(kRefused, "The image layer is locked.", "input.id");
  // Clamped before use, so the rectangle returned to the caller is the one that was applied.
  rect = model::clampCrop(rect);
  in.changeLayer(target->id, [&](const Value& l) -> std::optional<Value> {
    return model::applyCrop(l, rect, target->w, target->h);
  });
  return Outcome::ok(Value::object({{"crop", cropJson(rect)}}));
}

Outcome cancelImageCrop(Instance& in) {
  if (in.state.interaction == Interaction::ImageCrop) in.endInteraction();
  return Outcome::ok();
}

// ---------------------------------------------------------------- the crop box on the canvas

Value cropFrame(const Instance& in, std::optional<LayerId> id) {
  auto target = cropTarget(in, id);
  if (!target) return Value();
  auto m = model::worldMatrix(*in.findLayer(target->id), in.frame(), in.layers());
  if (!m) return Value();
  json::ArrayBuilder corners;
  for (model::Point p : {model::Point{0, 0}, model::Point{target->w, 0},
                         model::Point{target->w, target->h}, model::Point{0, target->h}})
    corners.push(model::pointJson(model::applyMatrix(*m, p)));
  return Value::object(
      {{"layerId", static_cast<double>(target->id)}, {"corners", corners.build()}});
}

Value cropDrag(const Instance& in, std::optional<LayerId> id, const model::CropRect& rect,
               std::string_view handle, model::Point delta) {
  auto target = cropTarget(in, id);
  if (!target) return Value();
  auto m = model::worldMatrix(*in.findLayer(target->id), in.frame(), in.layers());
  // There is no inverse when the transform flattens the image, for example at zero scale; a canvas
  // movement then has no counterpart in image space.
  auto inverse = m ? model::invertMatrix(*m) : std::nullopt;
  if (!inverse) return Value();
  // applyLinear leaves out the translation, since `delta` is a displacement and not a position.
  model::Point local = model::applyLinear(*inverse, delta);
  // Crop rectangles are fractions of the image. On an image 400 wide shown at half scale, dragging
  // 100 canvas units is 200 in image space, so dx is 0.5. The clamp limits one drag to twice the
  // image size either way.
  double dx = std::clamp(local.x / target->w, -2.0, 2.0);
  double dy = std::clamp(local.y / target->h, -2.0, 2.0);
  // "move" shifts the rectangle; any other handle name is passed on to resizeCrop.
  model::CropRect next =
      handle == "move" ? model::moveCrop(rect, dx, dy) : model::resizeCrop(rect, handle, dx, dy);
  return cropJson(next);
}

}  // namespace qm::core
