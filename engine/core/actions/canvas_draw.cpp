/*
 * Creates layers from canvas gestures and edits text and pen paths in place. Shapes and pencil
 * strokes build a layer from the current view and pass it to a common last step that inserts,
 * links and selects it; text does the same steps itself because its font must be registered in the
 * same change. The pen works differently: its unfinished path lives in the instance state, and
 * each click, pull or removal reads that draft, alters it and stores it back until a click near
 * the first node finishes it.
 */
#include "engine/core/actions/canvas_draw.h"

#include <cmath>

#include "engine/core/actions/masks_drawing.h"
#include "engine/core/actions/new_layers.h"
#include "engine/core/commands/define.h"
#include "engine/model/create.h"
#include "engine/model/fonts.h"
#include "engine/model/ids.h"
#include "engine/model/path_property.h"
#include "engine/model/text_keys.h"
#include "engine/model/transform_handles.h"

namespace qm::core {

namespace {

std::optional<model::ShapeKind> shapeKindNamed(std::string_view kind) {
  if (kind == "rect") return model::ShapeKind::Rect;
  if (kind == "ellipse") return model::ShapeKind::Ellipse;
  if (kind == "polygon") return model::ShapeKind::Polygon;
  if (kind == "star") return model::ShapeKind::Star;
  return std::nullopt;
}

// The new layer on top, scale-linked and selected; the tool back to select.
Outcome added(Instance& in, const Value& layer, LayerId id, const char* notice) {
  // The layer is inserted first because the scale link and the selection that follow refer to it
  // by id.
  in.change([&](const Value& view) { return withLayerOnTop(view, layer); });
  linkNewLayerScale(in, id);
  in.setSelection({id});
  in.state.tool = "select";
  in.state.pathMode = false;
  in.setNotice(notice);
  return Outcome::ok(Value::object({{"layerId", static_cast<double>(id)}}));
}

// A draft that is absent or unreadable becomes an open path without nodes, so callers can append
// to it directly.
model::PathShape draftOf(const Instance& in) {
  if (auto p = model::pathFromValue(in.state.draftPath)) return *p;
  model::PathShape empty;
  empty.closed = false;
  return empty;
}

}  // namespace

Outcome drawShape(Instance& in, std::string_view kind, model::Point press, model::Point current,
                  bool square, bool fromCentre) {
  if (!in.activeDocument()) return noDocument();
  auto shape = shapeKindNamed(kind);
  if (!shape) return Outcome::fail(kInvalidInput, "Unknown shape tool.", "input.kind");
  auto box = model::drawBox(press, current, square, fromCentre);
  // Too small a drag is a success with a null layerId, not a failure; view, selection and tool
  // stay as they were.
  if (!box) return Outcome::ok(Value::object({{"layerId", Value()}}));
  const Value& view = in.view();
  LayerId id = model::nextLayerId(view["layers"]);
  // The box is handed over as centre and size: left 10, right 50, top 20 and bottom 40 give centre
  // (30, 30), width 40 and height 20.
  model::DragBox drag{(box->left + box->right) / 2, (box->top + box->bottom) / 2, box->width(),
                      box->height()};
  Value layer =
      model::createShapeFromBox(*shape, id, drag, model::numberOr(view["w"], 0),
                                model::numberOr(view["h"], 0), model::numberOr(view["op"], 0));
  return added(in, layer, id, "图层已创建");
}

Outcome drawPencil(Instance& in, const std::vector<std::pair<double, double>>& samples) {
  if (!in.activeDocument()) return noDocument();
  auto path = model::pencilPath(samples);
  if (!path) return Outcome::ok(Value::object({{"layerId", Value()}}));
  const Value& view = in.view();
  LayerId id = model::nextLayerId(view["layers"]);
  Value layer =
      model::createPathLayer(id, model::numberOr(view["w"], 0), model::numberOr(view["h"], 0),
                             model::numberOr(view["op"], 0), *path);
  return added(in, layer, id, "已创建开放路径");
}

Outcome placeText(Instance& in, model::Point at) {
  if (!in.activeDocument()) return noDocument();
  LayerId id = model::nextLayerId(in.layers());
  // The layer goes on top of `font.project`, not of `view`, because only the former holds the
  // registered font that the text document names in `f`. Doing both in one change keeps the font
  // and its layer together.
  in.change([&](const Value& view) {
    model::RegisteredFont font = model::registerFont(view);
    Value doc = model::defaultTextDocument().set("f", font.fName);
    Value layer = model::createTextLayer(id, model::numberOr(view["op"], 0), at.x, at.y, doc);
    return withLayerOnTop(font.project, std::move(layer));
  });
  linkNewLayerScale(in, id);
  in.setSelection({id});
  in.state.tool = "select";
  in.state.pathMode = false;
  in.setNotice("文字已添加，可在属性中修改内容");
  return Outcome::ok(Value::object({{"layerId", static_cast<double>(id)}}));
}

Value textAtFrame(const Instance& in, LayerId id) {
  const Value* layer = in.findLayer(id);
  if (!layer || !model::isPlainTextLayer(*layer, true)) return Value();
  auto doc = model::textDocAtFrame(*layer, in.frame(), true);
  if (!doc) return Value();
  double size = model::numberOr((*doc)["s"], 0);
  double lh = model::numberOr((*doc)["lh"], 0);
  // A line height of zero or less is replaced by 1.2 times the size, so size 40 reports 48.
  return Value::object({{"text", (*doc)["t"]},
                        {"size", size},
                        {"justify", model::numberOr((*doc)["j"], 0)},
                        {"lineHeight", lh > 0 ? lh : 1.2 * size}});
}

Outcome setTextContent(Instance& in, LayerId id, const std::string& text) {
  if (!in.findLayer(id)) return layerNotFound(id);
  double frame = in.frame();
  in.changeLayer(id, [&](const Value& layer) -> std::optional<Value> {
    auto w = model::writableTextDoc(layer, frame);
    if (!w) return std::nullopt;
    // Equal text stores nothing, which avoids writing a document or a key for an edit that changed
    // nothing. The outcome is still ok, as it is when the document is not writable.
    if (w->document["t"].as_string() == text) return std::nullopt;
    return model::storeTextDoc(w->layer, w->keyIndex, w->document.set("t", text));
  });
  return Outcome::ok();
}

Outcome penClick(Instance& in, model::Point at, double closeRadius) {
  if (!in.state.drawing) {
    Outcome started = startDrawing(in);
    if (started.failed()) return started;
  }
  model::PathShape path = draftOf(in);
  // The closing click adds no node. With a radius of 6 and the first node at (0, 0), a click at
  // (3, 4) is 5 away and closes the path; with only one or two nodes the same click adds another
  // node.
  if (path.size() >= 3 && std::hypot(at.x - path.v[0].x, at.y - path.v[0].y) <= closeRadius) {
    Outcome done = finishDrawing(in, true, path);
    // finishDrawing can succeed and still carry a `refused` member. That answer is passed on
    // unchanged, so a refused finish is not reported as closed.
    if (done.failed() || done.value.contains("refused")) return done;
    return Outcome::ok(Value::object({{"closed", true},
                                      {"nodes", static_cast<double>(path.size())},
                                      {"layerId", done.value["layerId"]}}));
  }
  // Tested after the closing click, so a path at the limit can still be closed.
  if (path.size() >= model::kMaxPathVertices)
    return Outcome::fail(kRefused, "A path holds at most 2000 nodes.");
  // `v`, `i` and `o` are parallel arrays and must grow together, one entry per node.
  path.v.push_back(at);
  path.i.push_back({0, 0});
  path.o.push_back({0, 0});
  path.closed = false;
  Outcome set = setDraftPath(in, path);
  if (set.failed()) return set;
  return Outcome::ok(
      Value::object({{"closed", false}, {"nodes", static_cast<double>(path.size())}}));
}

Outcome penPull(Instance& in, model::Point pointer) {
  if (!in.state.drawing) return Outcome::fail(kRefused, "No pen drawing is in progress.");
  model::PathShape path = draftOf(in);
  if (path.size() == 0) return Outcome::ok();
  // Handles are offsets from their node: with the node at (100, 100) and the pointer at (130,
  // 110), out becomes (30, 10) and in becomes (-30, -10).
  model::Point handle = pointer - path.v.back();
  path.o.back() = handle;
  path.i.back() = handle * -1;
  return setDraftPath(in, path);
}

Outcome penRemoveLast(Instance& in) {
  if (!in.state.drawing) return Outcome::fail(kRefused, "No pen drawing is in progress.");
  model::PathShape path = draftOf(in);
  if (path.size() == 0) return Outcome::ok();
  // All three arrays shrink together so that nodes and handles keep matching indices.
  path.v.pop_back();
  path.i.pop_back();
  path.o.pop_back();
  return setDraftPath(in, path);
}

}  // namespace qm::core
