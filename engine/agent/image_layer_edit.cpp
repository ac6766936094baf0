/*
 * Changes the crop, scale or position of one image layer and reports its new state. A request
 * passes the editor, layer, kind, frame and argument checks first, then takes one of two routes:
 * crop actions rebuild the whole layer, while fit, actual size and centring compute a single
 * transform property and store that. Both routes store through changeLayer, skip the write when
 * nothing would differ, and answer with `changed` and the image summary.
 */
#include "engine/agent/image_layer_edit.h"

#include <algorithm>

#include "engine/agent/kinds.h"
#include "engine/agent/layer_detail.h"
#include "engine/core/instance.h"
#include "engine/model/create.h"
#include "engine/model/geometry.h"
#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"
#include "engine/model/masks.h"
#include "engine/model/property_path.h"

namespace qm::agent {

namespace {

ToolOutcome failed(const Error& e) { return toolError(e.code, e.message); }

const ToolOutcome kUnsupportedGeometry =
    toolError("UNSUPPORTED_PROPERTY",
              "Fit and center need an unparented image with editable geometry. Actual size needs "
              "editable scale.");

// Zero stands for an unknown dimension, so both must be positive before any arithmetic uses them.
struct ImageSize {
  double w = 0, h = 0;
  bool known() const { return w > 0 && h > 0; }
};

ImageSize assetSize(const Instance& in, const Value& layer) {
  for (const Value& a : in.documentProject()["assets"].items())
    if (a["id"] == layer["refId"]) return {model::numberOr(a["w"], 0), model::numberOr(a["h"], 0)};
  return {};
}

// The property with its leading components replaced at the frame; a keyframed
// property gets a key there.
Value writeAt(const Value& property, double frame, const std::vector<double>& leading) {
  // Starting from the present value keeps the components after the leading ones: writing {50, 50}
  // over a scale of [80, 80, 100] gives [50, 50, 100]. A shorter value is padded with zeros first,
  // so the copy stays in bounds.
  std::vector<double> value = model::valueAtFrame(property, frame);
  if (value.size() < leading.size()) value.resize(leading.size(), 0);
  std::copy(leading.begin(), leading.end(), value.begin());
  Value next = model::isAnimated(property) ? model::addKeyframeAt(property, frame) : property;
  return model::setValueAtFrame(next, frame, value);
}

std::optional<Value> cropEdit(const Value& layer, const Value& input, const ImageSize& size) {
  if (input["action"].as_string() == "clearCrop") return model::removeCrop(layer);
  const Value& c = input["crop"];
  model::CropRect r{c["x"].as_number(), c["y"].as_number(), c["width"].as_number(),
                    c["height"].as_number()};
  return model::applyCrop(layer, r, size.w, size.h);
}

}  // namespace

Value imageLayerResult(const Instance& in, double layerId, std::vector<json::Member> members) {
  std::vector<json::Member> all{{Value("layerId"), Value(layerId)}};
  for (auto& m : members) all.push_back(std::move(m));
  Value image = Value::object();
  // If the layer is not found, the answer still carries the layer id and the caller's members,
  // only without the image details.
  if (const Value* layer = in.findLayer(static_cast<model::LayerId>(layerId)))
    image = imageSummary(in, *layer);
  for (const json::Member& m : image.members()) all.push_back(m);
  return withScope(in, std::move(all));
}

ToolOutcome editImageLayer(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  double id = input["layerId"].as_number();
  LayerLookup l = lookupLayer(in, id, true);
  if (l.error) return failed(*l.error);
  // This refers to the layer as it was before the edit. The callbacks below work on the layer
  // passed to them instead.
  const Value& layer = *l.layer;
  if (model::layerKind(layer) != model::kImage)
    return toolError("UNSUPPORTED_LAYER", "Choose an image layer.");
  double frame = 0;
  if (auto e = frameOf(in, input, frame)) return failed(*e);
  std::string action(input["action"].as_string());
  // Comparing the two conditions catches both mistakes at once: a crop action without a crop, and
  // a crop sent with another action.
  if (input.contains("crop") != (action == "crop"))
    return invalidInput("Supply crop only for the crop action.");
  ImageSize size = assetSize(in, layer);
  model::LayerId layerId = static_cast<model::LayerId>(id);
  bool changed = false;

  if (action == "crop" || action == "clearCrop") {
    if (action == "crop") {
      const Value& c = input["crop"];
      double x = c["x"].as_number(), y = c["y"].as_number();
      double w = c["width"].as_number(), h = c["height"].as_number();
      // Crop values are fractions of the source. The tiny allowance above 1 lets sums such as x +
      // width pass when floating-point rounding puts them just over the edge, and the negated
      // comparisons also refuse NaN.
      if (!(w > 0) || !(h > 0) || x + w > 1.000000001 || y + h > 1.000000001)
        return invalidInput(
            "The crop needs positive dimensions and must fit inside the source image.");
    }
    if (!size.known()) return toolError("INVALID_FILE", "This image is missing its dimensions.");
    changed = in.changeLayer(layerId, [&](const Value& v) -> std::optional<Value> {
      std::optional<Value> next = cropEdit(v, input, size);
      // Returning nothing for an identical layer avoids storing an edit that has no effect.
      if (!next || *next == v) return std::nullopt;
      return next;
    });
    return ToolOutcome::ok(imageLayerResult(in, id, {{Value("changed"), Value(changed)}}));
  }

  const Value& ks = layer["ks"];
  const Value& view = in.view();
  double cw = model::numberOr(view["w"], 0), ch = model::numberOr(view["h"], 0);
  bool placed = action != "actual";
  // Fit and centre compare the layer with the canvas, so they need the image size and a position
  // and scale that no parent transforms. Actual size only sets 100 % and needs neither.
  if (placed && (!size.known() || layer["parent"].is_number())) return kUnsupportedGeometry;
  const char* key = action == "center" ? "p" : "s";
  if (!model::isEditableProperty(ks[key])) return kUnsupportedGeometry;

  Value property;
  if (action == "actual") {
    property = writeAt(ks["s"], frame, {100, 100});
  } else if (action == "fit") {
    auto crop = model::cropBounds(layer, size.w, size.h);
    // Only the visible part is fitted: a source 4000 wide with a crop width of 0.5 counts as 2000.
    double vw = crop ? crop->w * size.w : size.w, vh = crop ? crop->h * size.h : size.h;
    double s = model::imageFitScale(cw, ch, vw, vh);
    property = writeAt(ks["s"], frame, {s, s});
  } else {
    model::GeometryScene scene{in.documentProject()["assets"],
                               model::numberOr(in.documentProject()["fr"], 60)};
    // The geometry is taken at the chosen frame, so an animated layer is centred where it stands
    // then.
    auto g = model::layerGeometry(layer, frame, view["layers"], std::nullopt, scene);
    if (!g) return kUnsupportedGeometry;
    auto corners = model::geometryCorners(*g);
    double mx = 0, my = 0;
    // Dividing by 4 while adding up gives the mean of the four corners, which is the centre of the
    // layer on the canvas whatever its anchor or rotation.
    for (const model::Point& p : corners) {
      mx += p.x / 4;
      my += p.y / 4;
    }
    std::vector<double> at = model::valueAtFrame(ks["p"], frame);
    at.resize(std::max<std::size_t>(at.size(), 2), 0);
    // The position moves by the distance between the two centres and is not set to the canvas
    // centre. On a canvas 1920 wide, a layer with position 500 and its centre at 700 goes to 500 +
    // 960 - 700 = 760.
    property = writeAt(ks["p"], frame, {at[0] + cw / 2 - mx, at[1] + ch / 2 - my});
  }
  changed = in.changeLayer(layerId, [&](const Value& v) -> std::optional<Value> {
    if (property == v["ks"][key]) return std::nullopt;
    return v.set_in({"ks", key}, property);
  });
  return ToolOutcome::ok(imageLayerResult(in, id, {{Value("changed"), Value(changed)}}));
}

}  // namespace qm::agent
