// Path, mask and drawing actions: node editing of the edited path, masks
// dragged on the canvas, pen drawings and the image crop.
#include "engine/core/actions/masks_drawing.h"
#include "engine/core/actions/path_edits.h"
#include "engine/core/commands/define.h"
#include "engine/model/geometry.h"
#include "engine/model/geometry_masks.h"
#include "engine/model/path_property.h"

namespace qm::core {

namespace {

// Each entry is exactly two numbers, while the list itself may be empty and is capped at
// model::kMaxPathVertices. Commands that need a minimum number of vertices have to test it
// themselves.
FieldSpec pointList(std::string description) {
  return field::array(std::move(description),
                      field::array("x, y.", field::number("Coordinate.", -1e9, 1e9), 2, 2), 0,
                      model::kMaxPathVertices);
}

// The three lists are bounded one by one, and nothing here ties their lengths together. That rule
// is applied when pathOf converts the value, so each command taking a path has to test its result.
FieldSpec pathSpec() {
  return field::object({{"i", pointList("In tangents, relative to their vertex.")},
                        {"o", pointList("Out tangents, relative to their vertex.")},
                        {"v", pointList("Vertices.")},
                        {"c", field::optional(field::boolean("Closed (default true)."))}});
}

// Read back with pointOf. The descriptions speak of canvas units, but boxToPath borrows this spec
// for a centre in layer space.
FieldSpec canvasPoint() {
  return field::object({{"x", field::number("x in canvas units.", -1e9, 1e9)},
                        {"y", field::number("y in canvas units.", -1e9, 1e9)}});
}

// An empty result is reported by the callers through unequalLists, so they must test it before
// using the path.
std::optional<model::PathShape> pathOf(const Value& v) { return model::pathFromValue(v); }

Outcome unequalLists() {
  return Outcome::fail(kInvalidInput, "input.path must have as many tangents as vertices.",
                       "input.path");
}

// Also used for sizes, where x carries the width and y the height.
model::Point pointOf(const Value& v) { return {v["x"].as_number(), v["y"].as_number()}; }

// A missing id is passed on as "none given" and not as an error, which leaves the choice of layer
// to the crop functions.
std::optional<LayerId> optionalId(const Value& input) {
  if (const Value* id = input.find("id")) return idOf(*id);
  return std::nullopt;
}

}  // namespace

// The handlers only decode input and pass it on; the editing state lives in the instance and is
// handled by the functions they call. Commands registered with `action` start, change or end an
// edit, while those registered with `query` return a computed path or rectangle for the page to
// show.
void registerPathCommands(CommandRegistry& r) {
  action(r, "modifyPath",
         "Writes the shape of the path being node-edited at the current frame (a key there when "
         "the path is animated).",
         field::object({{"path", pathSpec()}, {"mergeKey", field::mergeKey()}}), "{}",
         [](Instance& in, const Value& input) {
           auto path = pathOf(input["path"]);
           if (!path) return unequalLists();
           // Needed because the path spec lets an empty list through. It runs after the tangent
           // check, so a path with both problems is reported for its unequal lists first.
           if (!model::isUsablePath(*path))
             return Outcome::fail(kInvalidInput, "input.path must hold 2 to 2000 vertices.",
                                  "input.path");
           return modifyEditedPath(in, *path, mergeKeyOf(input));
         });
  // `index` counts segments for an insert and nodes for a delete. The limits of `t` keep it
  // strictly between 0 and 1, so a new node is not requested exactly on an end of its segment.
  action(
      r, "editPathTopology", "Inserts a node on a segment of the edited path, or deletes a node.",
      field::object(
          {{"op", field::enumeration("insert or delete.", {"insert", "delete"})},
           {"index", field::integer("Segment (insert) or node (delete) index.", 0, 100000)},
           {"t",
            field::optional(field::number("Segment parameter (default 0.5).", 1e-6, 1 - 1e-6))}}),
      "{ vertex: number | null }", [](Instance& in, const Value& input) {
        bool insert = input["op"].as_string() == "insert";
        // `t` is handed over for a delete as well, with 0.5, the middle of the parameter range,
        // when the input has none.
        return editEditedPathTopology(in, insert ? TopologyEdit::Insert : TopologyEdit::Delete,
                                      static_cast<std::size_t>(input["index"].as_number()),
                                      input["t"].as_number(0.5));
      });
  action(r, "editMaskPath", "Starts node editing of one mask of the selected layer.",
         field::object({{"index", field::integer("Mask index.", 0, 100000)}}), "{}",
         [](Instance& in, const Value& input) {
           // The spec starts at 0, so the conversion to an unsigned index does not wrap. The index
           // is not compared with the number of masks here; that is left to editMaskPath.
           return editMaskPath(in, static_cast<std::size_t>(input["index"].as_number()));
         });
  // First step of drawing a mask: the shape is chosen here, and the drag is later closed by
  // finishMask or dropped by cancelMask.
  action(r, "beginMask", "Starts drawing a mask on the selected layer.",
         field::object({{"shape", field::enumeration("Mask shape.", {"rectangle", "ellipse"})}}),
         "{}", [](Instance& in, const Value& input) {
           return beginMask(in, std::string(input["shape"].as_string()));
         });
  // Takes both ends of the drag at once, so the moves in between need no action; maskDragPath
  // gives the outline for them. Without `subtract` the mask is a normal one.
  action(r, "finishMask",
         "Adds the mask drawn by a drag (a click covers the layer) and starts editing its nodes.",
         field::object({{"start", canvasPoint()},
                        {"end", canvasPoint()},
                        {"subtract", field::optional(field::boolean("A subtracting mask."))}}),
         "{ maskIndex: number }", [](Instance& in, const Value& input) {
           return finishMask(in, pointOf(input["start"]), pointOf(input["end"]),
                             input["subtract"].as_bool(false));
         });
  action(r, "cancelMask", "Leaves mask drawing without adding a mask.", field::object({}), "{}",
         [](Instance& in, const Value&) { return cancelMask(in); });
  // Opens a sequence: setDraftPath may follow as often as the drawing changes, then finishDrawing
  // or cancelDrawing ends it.
  action(r, "startDrawing", "Starts a pen drawing.", field::object({}), "{}",
         [](Instance& in, const Value&) { return startDrawing(in); });
  action(r, "setDraftPath", "Replaces the path of the pen drawing in progress (canvas units).",
         field::object({{"path", pathSpec()}}), "{}", [](Instance& in, const Value& input) {
           auto path = pathOf(input["path"]);
           if (!path) return unequalLists();
           // The whole path is replaced each time, not extended. There is no minimum vertex test
           // as in modifyPath, because a drawing in progress may still have no node or a single
           // one.
           return setDraftPath(in, *path);
         });
  action(r, "finishDrawing",
         "Turns the pen drawing into a path layer (closed needs 3 nodes, open 2) and edits its "
         "nodes.",
         field::object({{"closed", field::boolean("Close the path.")},
                        {"path", field::optional(pathSpec())}}),
         "{ layerId: number }", [](Instance& in, const Value& input) {
           // Three cases are kept apart: no path given leaves this empty, a good path is passed
           // along, and a path with unequal lists fails before finishDrawing is called, so the
           // drawing is not ended by bad input.
           std::optional<model::PathShape> path;
           if (input.contains("path")) {
             path = pathOf(input["path"]);
             if (!path) return unequalLists();
           }
           return finishDrawing(in, input["closed"].as_bool(), path);
         });
  action(r, "cancelDrawing", "Abandons the pen drawing.", field::object({}), "{}",
         [](Instance& in, const Value&) { return cancelDrawing(in); });
  action(r, "beginImageCrop", "Starts cropping an image layer (the primary one by default).",
         field::object({{"id", field::optional(field::layerId())}}),
         "{ layerId: number; crop: { x: number; y: number; w: number; h: number } }",
         [](Instance& in, const Value& input) { return beginImageCrop(in, optionalId(input)); });
  // The numbers are fractions and not pixels: x 0.25 with w 0.5 keeps the middle half of the
  // width. Each one is bounded on its own, so a pair such as x 0.8 and w 0.5 still reaches
  // finishImageCrop.
  action(r, "finishImageCrop",
         "Crops the image layer to a rectangle in fractions of the image (the whole image "
         "removes the crop).",
         field::object({{"id", field::optional(field::layerId())},
                        {"x", field::number("Left, 0..1.", 0, 1)},
                        {"y", field::number("Top, 0..1.", 0, 1)},
                        {"w", field::number("Width, 0..1.", 0, 1)},
                        {"h", field::number("Height, 0..1.", 0, 1)}}),
         "{ crop: { x: number; y: number; w: number; h: number } }",
         [](Instance& in, const Value& input) {
           model::CropRect rect{input["x"].as_number(), input["y"].as_number(),
                                input["w"].as_number(), input["h"].as_number()};
           return finishImageCrop(in, optionalId(input), rect);
         });
  action(r, "cancelImageCrop", "Leaves cropping without change.", field::object({}), "{}",
         [](Instance& in, const Value&) { return cancelImageCrop(in); });
  // The caller only names the node; which way it turns depends on the handles it has at that
  // moment, so the same call twice does not mean the same edit twice.
  action(r, "toggleVertexSmooth",
         "The bend tool's click on a node of the edited path: a node with a handle becomes a "
         "corner, a corner is smoothed.",
         field::object({{"index", field::integer("Node index.", 0, 100000)},
                        {"mergeKey", field::mergeKey()}}),
         "{ refused?: { key: string, args: string[] } }", [](Instance& in, const Value& input) {
           return toggleEditedVertexSmooth(in, static_cast<std::size_t>(input["index"].as_number()),
                                           mergeKeyOf(input));
         });
  // Takes the same two canvas points as finishMask, so the page can show the outline during the
  // drag without adding a mask.
  query(r, "maskDragPath",
        "The path (in the layer's space) the mask being drawn would get for a drag, or null.",
        field::object({{"start", canvasPoint()}, {"end", canvasPoint()}}),
        "{ i: number[][]; o: number[][]; v: number[][]; c: boolean } | null",
        [](Instance& in, const Value& input) {
          return Outcome::ok(maskDragPath(in, pointOf(input["start"]), pointOf(input["end"])));
        });
  // Pure geometry: the instance parameter is unnamed because the answer depends on the input
  // alone, and no layer has to be selected.
  query(r, "boxToPath",
        "A rectangle (rounded by radius) or ellipse box in layer space as a path, or null for a "
        "non-positive size.",
        field::object({{"type", field::enumeration("Box type.", {"rect", "ellipse"})},
                       {"center", canvasPoint()},
                       {"size", field::object({{"x", field::number("Width.", -1e9, 1e9)},
                                               {"y", field::number("Height.", -1e9, 1e9)}})},
                       {"radius", field::optional(field::number("Corner radius.", 0, 1e9))}}),
        "{ i: number[][]; o: number[][]; v: number[][]; c: boolean } | null",
        [](Instance&, const Value& input) {
          // Only type, centre, size and radius are filled in; the other members of the geometry
          // keep their defaults.
          model::LayerGeometry g;
          g.type = input["type"].as_string() == "ellipse" ? model::GeometryType::Ellipse
                                                          : model::GeometryType::Rect;
          g.center = pointOf(input["center"]);
          g.size = pointOf(input["size"]);
          // A missing radius means 0, hence square corners. It is copied for an ellipse too, since
          // the type is not looked at here.
          g.radius = input["radius"].as_number(0);
          auto path = model::boxToPath(g);
          return Outcome::ok(path ? model::pathToValue(*path) : Value());
        });
  // The rectangle spec shared by the crop queries below. Its limits match those of
  // finishImageCrop, so a rectangle returned by a query can be sent on to that command.
  auto cropRect = [] {
    return field::object({{"x", field::number("Left, 0..1.", 0, 1)},
                          {"y", field::number("Top, 0..1.", 0, 1)},
                          {"w", field::number("Width, 0..1.", 0, 1)},
                          {"h", field::number("Height, 0..1.", 0, 1)}});
  };
  // Counterpart of rectJson: together they convert a rectangle on the way in and out with the same
  // four keys, so a query's result can serve as the next query's input.
  auto rectOf = [](const Value& v) {
    return model::CropRect{v["x"].as_number(), v["y"].as_number(), v["w"].as_number(),
                           v["h"].as_number()};
  };
  auto rectJson = [](const model::CropRect& c) {
    return Value::object({{"x", c.x}, {"y", c.y}, {"w", c.w}, {"h", c.h}});
  };
  const char* rectType = "{ x: number; y: number; w: number; h: number }";
  // Negative values move left or up. The range goes past 1 so that a drag far beyond the image is
  // still accepted and then limited by the model, instead of being rejected as input.
  FieldSpec delta = field::number("Displacement in fractions of the image.", -2, 2);
  // The handler captures by copy because it is kept in the registry and runs after this function
  // has returned, when the local helpers no longer exist.
  query(r, "moveCropRect", "The crop rectangle dragged by (dx, dy), kept inside the image.",
        field::object({{"rect", cropRect()}, {"dx", delta}, {"dy", delta}}), rectType,
        [=](Instance&, const Value& input) {
          return Outcome::ok(rectJson(model::moveCrop(
              rectOf(input["rect"]), input["dx"].as_number(), input["dy"].as_number())));
        });
  query(r, "cropFrame",
        "The whole image of the image layer being cropped on the canvas (corners nw, ne, se, "
        "sw), or null.",
        field::object({{"id", field::optional(field::layerId())}}),
        "{ layerId: number; corners: { x: number; y: number }[] } | null",
        [](Instance& in, const Value& input) {
          return Outcome::ok(cropFrame(in, optionalId(input)));
        });
  // `delta` is in canvas units, unlike the fractions of moveCropRect and resizeCropRect, which is
  // why this query needs the instance and the layer. It is measured from the press, so `rect` must
  // be the rectangle at the press: feeding back the last result with deltas of 10 and then 20
  // would move it by 30.
  query(r, "cropDrag",
        "The crop rectangle after dragging its inside (move) or a handle by a canvas "
        "displacement since the press, kept inside the image, or null.",
        field::object(
            {{"id", field::optional(field::layerId())},
             {"rect", cropRect()},
             {"handle", field::enumeration("What is dragged.",
                                           {"move", "nw", "n", "ne", "e", "se", "s", "sw", "w"})},
             {"delta", canvasPoint()}}),
        std::string(rectType) + " | null", [=](Instance& in, const Value& input) {
          return Outcome::ok(cropDrag(in, optionalId(input), rectOf(input["rect"]),
                                      input["handle"].as_string(), pointOf(input["delta"])));
        });
  // Has no "move" handle; shifting the whole rectangle is the job of moveCropRect. Both work
  // without a layer, on fractions alone.
  query(r, "resizeCropRect",
        "The crop rectangle with the edges a handle names dragged by (dx, dy), each side at "
        "least 0.02 and inside the image.",
        field::object({{"rect", cropRect()},
                       {"handle", field::enumeration("Crop handle.",
                                                     {"nw", "n", "ne", "e", "se", "s", "sw", "w"})},
                       {"dx", delta},
                       {"dy", delta}}),
        rectType, [=](Instance&, const Value& input) {
          return Outcome::ok(
              rectJson(model::resizeCrop(rectOf(input["rect"]), input["handle"].as_string(),
                                         input["dx"].as_number(), input["dy"].as_number())));
        });
}

}  // namespace qm::core
