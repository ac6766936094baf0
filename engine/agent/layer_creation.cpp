/*
 * Creates a null, shape or text layer from a tool's input and inserts it at the front of the
 * composition's layer list. addNewLayer works on its own copy of the composition, which buildText
 * replaces with one that has the font registered. The layer is named and its timing checked before
 * anything is inserted. A refusal returns the original composition with id 0, so a font registered
 * along the way is dropped as well.
 */
#include "engine/agent/layer_creation.h"

#include <algorithm>
#include <string>

#include "engine/agent/layer_update.h"
#include "engine/model/colors.h"
#include "engine/model/create.h"
#include "engine/model/fonts.h"
#include "engine/model/ids.h"
#include "engine/model/json_access.h"
#include "engine/model/shape_items.h"
#include "engine/model/shape_style.h"

namespace qm::agent {

namespace {

using core::Error;
using core::Value;

// An opaque colour from #rrggbb: RGB, then alpha 1 when `alpha` is set.
std::vector<double> colourOf(const Value& hex, bool alpha) {
  // The parse result is dereferenced without a test, so the input must already have the #rrggbb
  // form that kind::colour demands.
  std::vector<double> c = *model::colorFromHex(hex.as_string(), {});
  if (alpha) c.push_back(1);
  return c;
}

// A name that matches none of these falls back to a rectangle.
model::ShapeKind shapeKind(std::string_view name) {
  if (name == "ellipse") return model::ShapeKind::Ellipse;
  if (name == "star") return model::ShapeKind::Star;
  if (name == "polygon") return model::ShapeKind::Polygon;
  return model::ShapeKind::Rect;
}

// The item paths inside the single group a new shape layer has.
Value::Path itemPath(std::size_t index, std::string_view field) {
  // itemPath(0, "r") addresses shapes[0].it[0].r.k, the value of the shape item's roundness. The
  // paint items sit at other indices of the same list.
  return {"shapes", std::size_t{0}, "it", index, std::string(field), "k"};
}

std::optional<Error> buildShape(const Value& input, model::LayerId id, double cx, double cy,
                                double outFrame, Value& layer) {
  model::ShapeKind kind = shapeKind(input["shape"].as_string());
  double w = input["width"].as_number(120), h = input["height"].as_number(120);
  layer = model::createShapeFromBox(kind, id, {cx, cy, w, h}, 0, 0, outFrame);
  bool rect = kind == model::ShapeKind::Rect;
  bool star = kind == model::ShapeKind::Star || kind == model::ShapeKind::Polygon;
  if (const Value* radius = input.find("cornerRadius")) {
    if (!rect) return Error{core::kInvalidInput, "cornerRadius applies to rectangles.", ""};
    // The radius is capped at half the shorter side: a 120 by 40 rectangle asked for 30 gets 20.
    layer = layer.set_in(itemPath(0, "r"), std::min({radius->as_number(), w / 2, h / 2}));
  }
  if (const Value* points = input.find("points")) {
    if (!star) return Error{core::kInvalidInput, "points applies to stars and polygons.", ""};
    layer = layer.set_in(itemPath(0, "pt"), *points);
  }
  // A new stroke goes above the fill, so it draws over it.
  if (input.contains("strokeColor") || input.contains("strokeWidth"))
    layer = *model::addPaint(layer, model::PaintFamily::Stroke);
  // The item indices are read only after the stroke has been added, because a stroke placed above
  // the fill changes the fill's index.
  auto shape = *model::editableShapeLayer(layer);
  if (const Value* c = input.find("color"))
    layer = layer.set_in(itemPath(*shape.fill, "c"), model::numberList(colourOf(*c, true)));
  if (const Value* o = input.find("fillOpacity"))
    layer = layer.set_in(itemPath(*shape.fill, "o"), *o);
  // The stroke index is dereferenced only when a stroke colour or width was given, which is the
  // same condition under which the stroke was added above.
  if (const Value* c = input.find("strokeColor"))
    layer = layer.set_in(itemPath(*shape.stroke, "c"), model::numberList(colourOf(*c, true)));
  if (const Value* width = input.find("strokeWidth"))
    layer = layer.set_in(itemPath(*shape.stroke, "w"), *width);
  return std::nullopt;
}

// The text layer, and the composition with its font registered.
Value buildText(const Value& input, model::LayerId id, double x, double y, double outFrame,
                Value& view) {
  model::FontRequest request;
  if (const Value* family = input.find("fontFamily")) request.family = trimmed(family->as_string());
  model::RegisteredFont font = model::registerFont(view, request);
  // The composition returned by the registration has to replace the view. Otherwise the new layer
  // would name a font that the composition does not list.
  view = font.project;
  double size = input["fontSize"].as_number(56);
  Value colour = input.contains("color") ? model::numberList(colourOf(input["color"], false))
                                         : model::numberList(model::defaultTextColor());
  // The line height follows the font size: the default of 56 gives 67.2.
  Value doc = Value::object({{"t", input["text"]},
                             {"f", font.fName},
                             {"s", size},
                             {"j", 0},
                             {"tr", 0},
                             {"lh", size * 1.2},
                             {"ls", 0},
                             {"fc", colour}});
  return model::createTextLayer(id, outFrame, x, y, doc);
}

}  // namespace

NewLayer addNewLayer(const Value& original, NewLayerKind kind, const Value& input) {
  Value view = original;
  const double compIn = model::numberOr(view["ip"], 0), compOut = model::numberOr(view["op"], 0);
  // Without coordinates the layer is placed at the middle of the composition, so a width of 1920
  // gives an x of 960.
  const double x = input["x"].as_number(model::numberOr(view["w"], 0) / 2);
  const double y = input["y"].as_number(model::numberOr(view["h"], 0) / 2);
  const model::LayerId id = model::nextLayerId(view["layers"]);
  auto refused = [&](Error e) { return NewLayer{original, 0, std::move(e)}; };

  Value layer;
  if (kind == NewLayerKind::Null) {
    layer = model::createNullLayer(id, compOut, {x, y, 0});
  } else if (kind == NewLayerKind::Shape) {
    if (auto e = buildShape(input, id, x, y, compOut, layer)) return refused(*e);
  } else {
    layer = buildText(input, id, x, y, compOut, view);
  }
  if (const Value* name = input.find("name")) layer = layer.set("nm", trimmed(name->as_string()));
  const double ip = input["inFrame"].as_number(compIn), op = input["outFrame"].as_number(compOut);
  // In a composition from 0 to 100, a layer from 20 to 100 is accepted, while 50 to 50 is refused
  // as empty and an end of 101 as outside.
  if (ip < compIn || ip >= op || op > compOut)
    return refused(Error{"INVALID_FRAME",
                         "Layer timing must be inside the composition and have an end after its "
                         "start.",
                         ""});
  // The start time st stays at the composition's in point whatever inFrame is, so a later inFrame
  // trims the beginning of the layer and does not shift its own time.
  layer = layer.set("ip", ip).set("op", op).set("st", compIn);
  return {view.set("layers", view["layers"].insert(0, layer)), id, std::nullopt};
}

}  // namespace qm::agent
