// The canvas's commands: picking and marquee selection, null groups, moving
// the selection with the pointer, the drawing tools and node editing.
#include "engine/core/actions/canvas_draft.h"
#include "engine/core/actions/canvas_drag.h"
#include "engine/core/actions/canvas_draw.h"
#include "engine/core/actions/canvas_handles.h"
#include "engine/core/actions/canvas_nodes.h"
#include "engine/core/actions/canvas_pick.h"
#include "engine/core/actions/canvas_shape_groups.h"
#include "engine/core/actions/canvas_slots.h"
#include "engine/core/actions/drag_layers_apart.h"
#include "engine/core/commands/define.h"
#include "engine/model/geometry.h"
#include "engine/model/geometry_json.h"
#include "engine/model/transform_handles.h"

namespace qm::core {

namespace {

// Builds the input spec of a canvas position or displacement. The argument only starts the two
// descriptions, so point("Press") yields "Press x, canvas units." and "Press y, canvas units.";
// both coordinates are required and bounded by 1e9 either way.
FieldSpec point(const std::string& what) {
  return field::object({{"x", field::number(what + " x, canvas units.", -1e9, 1e9)},
                        {"y", field::number(what + " y, canvas units.", -1e9, 1e9)}});
}

// Reads back what point() describes. It gives no defaults, because the runner has checked the
// input against the spec before a handler sees it.
model::Point pointOf(const Value& v) { return {v["x"].as_number(), v["y"].as_number()}; }

// An optional switch, mostly for a held modifier key. Handlers read it with as_bool(false), so a
// caller that leaves it out gets the unmodified gesture.
FieldSpec flag(const char* what) { return field::optional(field::boolean(what)); }

// Shared by slotScene and slotValues, so that both take the same ids and kind. A caller has to
// pass the same pair to both, or the values it gets belong to other slots than those bound in its
// scene.
FieldSpec slotInput() {
  return field::object({{"ids", field::layerIds()},
                        {"kind", field::optional(field::enumeration(
                                     "What the preview edits; transform unless given.",
                                     {"transform", "opacity", "fill", "stroke"}))}});
}

// Falls back to the transform twice: as_string supplies "transform" when kind is absent, and
// value_or covers a name that slotKindFromName does not know. A kind added to the enumeration in
// slotInput but not to that lookup would therefore act as a transform instead of failing.
SlotKind slotKindOf(const Value& input) {
  return slotKindFromName(input["kind"].as_string("transform")).value_or(SlotKind::Transform);
}

// Piece of a TypeScript result type, joined into the declarations of actions that may refuse. A
// refusal is still a successful answer: the runner returns ok, and sets changed to false because
// the result contains "refused".
const char* const kRefusedField = "refused?: { key: string, args: string[] }";

}  // namespace

// Each entry gives a name, a summary, the input spec, the TypeScript result type and the handler.
// The handlers mostly unpack the checked input and pass it on to a function that does the work.
// The type string is not compared with what the handler returns, so the two have to be changed
// together. Queries that pass CommandKind::Scene at the end are memoised by content revision
// instead of by revision.
void registerCanvasCommands(CommandRegistry& r) {
  query(r, "layersAt",
        "The pickable layers under a canvas point, topmost first (right-click lists them).",
        field::object({{"at", point("Point")}}), "{ ids: number[] }",
        [](Instance& in, const Value& input) {
          // The hit tolerance is the model's fixed default, not an input, so the caller's zoom
          // plays no part in what counts as under the point.
          return Outcome::ok(Value::object(
              {{"ids", idList(layersAt(in, pointOf(input["at"]), model::kDefaultHitTolerance))}}));
        });
  action(r, "canvasClick",
         "A select-tool click: selects the topmost layer under the point (its outermost group "
         "not entered, its whole matte group), toggles it when additive, keeps a "
         "multi-selection it belongs to with keepMulti; empty canvas clears.",
         field::object({{"at", point("Point")},
                        {"additive", flag("Shift, Ctrl or Cmd held.")},
                        {"keepMulti", flag("A right-click: keep a multi-selection.")}}),
         "{ hit: number | null }", [](Instance& in, const Value& input) {
           // With both flags left out this is a plain click. The two are passed on separately, so
           // a call may set both, and canvasClick decides what that means.
           return canvasClick(in, pointOf(input["at"]), input["additive"].as_bool(false),
                              input["keepMulti"].as_bool(false));
         });
  action(r, "marqueeSelect", "Selects the layers whose canvas bounds meet the rectangle.",
         field::object({{"start", point("Corner")},
                        {"end", point("Opposite corner")},
                        {"additive", flag("Add to the selection.")}}),
         "{ ids: number[] }", [](Instance& in, const Value& input) {
           // The corners go on in the order of the gesture and are not sorted here, so end may lie
           // left of or above start.
           return marqueeSelect(in, pointOf(input["start"]), pointOf(input["end"]),
                                input["additive"].as_bool(false));
         });
  action(r, "enterGroupAt", "Double-click: enters the next null group around the layer there.",
         field::object({{"at", point("Point")}}), "{ entered: number | null }",
         [](Instance& in, const Value& input) { return enterGroupAt(in, pointOf(input["at"])); });
  // The answer's kind tells the page which of the cases applied. For text the page still has to
  // open its own editor, which can read the layer with textAtFrame and write it with
  // setTextContent.
  action(
      r, "canvasDoubleClick",
      "A select-tool double-click: enters a null group or a precomposition, starts node "
      "editing of a single-path layer or of a path item, selects a shape group one level "
      "further in, or names a text layer for the in-place editor.",
      field::object({{"at", point("Point")}}),
      "{ kind: 'none' | 'group' | 'precomp' | 'text' | 'path' | 'shapeGroup', layerId?: number }",
      [](Instance& in, const Value& input) { return canvasDoubleClick(in, pointOf(input["at"])); });
  action(r, "leaveGroup", "Leaves the innermost entered group.", field::object({}),
         "{ left: number | null }", [](Instance& in, const Value&) { return leaveGroup(in); });
  // The drag commands that take a delta expect the whole movement since the press, not the step
  // since the last call. A pointer that moves 10 units and then 15 more sends 10 and then 25;
  // sending the steps would give a wrong total.
  action(r, "dragMove",
         "During a canvas drag: the selection moved by the pointer's movement since the press "
         "(axis lock with Shift, snapping when on). One drag is one undo step.",
         field::object({{"delta", point("Movement")},
                        {"axisLock", flag("Shift held.")},
                        {"zoom", field::number("Displayed zoom, percent.", 1, 100000)}}),
         std::string("{ delta: { x: number, y: number }, guides: { x?: number, y?: number }, ") +
             kRefusedField + " }",
         [](Instance& in, const Value& input) {
           // Zoom has no default because the field is required. It is a percentage, so 100 stands
           // for actual size, and its range starts at 1 to keep out zero and negative values.
           return dragMoveSelection(in, pointOf(input["delta"]), input["axisLock"].as_bool(false),
                                    input["zoom"].as_number());
         });
  // The result type begins with a std::string because kRefusedField is a plain C string, and two
  // of those cannot be joined with +.
  action(r, "dragResize",
         "During a canvas drag on a box handle: the selection resized by the pointer's movement "
         "since the press (Shift or scale links keep proportions, Alt about the centre).",
         field::object({{"handle", field::enumeration("Box handle.", {"n", "s", "e", "w", "ne",
                                                                      "nw", "se", "sw"})},
                        {"delta", point("Movement")},
                        {"uniform", flag("Shift held.")},
                        {"fromCentre", flag("Alt held.")}}),
         std::string("{ ") + kRefusedField + " }", [](Instance& in, const Value& input) {
           // The handle goes on as its compass name, which the enumeration has already limited to
           // the listed sides and corners. The uniform and fromCentre flags are independent, so
           // Shift and Alt can be combined.
           return dragResizeSelection(in, input["handle"].as_string(), pointOf(input["delta"]),
                                      input["uniform"].as_bool(false),
                                      input["fromCentre"].as_bool(false));
         });
  action(r, "dragRotate",
         "During a canvas drag on the rotation handle: the selection turned about the centre "
         "from the press to the pointer (15 degree steps with Shift).",
         field::object({{"centre", point("Centre")},
                        {"start", point("Press")},
                        {"current", point("Pointer")},
                        {"snap", flag("Shift held.")}}),
         std::string("{ ") + kRefusedField + " }", [](Instance& in, const Value& input) {
           // A turn needs positions, not a movement: the same delta means another angle at another
           // distance from the centre. About (0, 0), going from (10, 0) to (0, 10) is a quarter
           // turn, while going from (100, 0) to (90, 10) is only about 6 degrees.
           return dragRotateSelection(in, pointOf(input["centre"]), pointOf(input["start"]),
                                      pointOf(input["current"]), input["snap"].as_bool(false));
         });
  // Unlike the delta of a drag, this one is a step of its own: two calls with x 1 ask for 2 units
  // in total.
  action(
      r, "nudgeSelection", "Moves the selection by a canvas displacement (arrow keys).",
      field::object({{"delta", point("Displacement")}}), std::string("{ ") + kRefusedField + " }",
      [](Instance& in, const Value& input) { return nudgeSelection(in, pointOf(input["delta"])); });
  action(
      r, "drawShape",
      "A shape tool's drag: a rect, ellipse, polygon or star layer in the box (Shift square, "
      "Alt about the press); a drag under 3 units adds nothing.",
      field::object({{"kind", field::enumeration("Shape.", {"rect", "ellipse", "polygon", "star"})},
                     {"start", point("Press")},
                     {"end", point("Release")},
                     {"square", flag("Shift held.")},
                     {"fromCentre", flag("Alt held.")}}),
      "{ layerId: number | null }", [](Instance& in, const Value& input) {
        // Press and release are passed on as they came, with the modifiers beside them, so the
        // caller must not square or centre the box itself, or the modifier would be applied twice.
        return drawShape(in, input["kind"].as_string(), pointOf(input["start"]),
                         pointOf(input["end"]), input["square"].as_bool(false),
                         input["fromCentre"].as_bool(false));
      });
  query(r, "slotScene",
        "The renderer's scene with the properties a preview edits bound to slots: the layers' "
        "transforms (transform), every layer's opacity (opacity), the first layer's fill or "
        "stroke (fill, stroke).",
        slotInput(), "string", [](Instance& in, const Value& input) {
          // Answers with the no-document error before slotScene is called. The runner does not
          // memoise a failure, so the next call tries again even at the same revision.
          if (!in.activeDocument()) return noDocument();
          return Outcome::ok(slotScene(in, idsOf(input["ids"]), slotKindOf(input)));
        });
  query(r, "dragPartScene",
        "For a one-layer drag in a large composition: the slot scene cut down to the layers "
        "below the dragged one, the dragged one, or those above it; null when the drag cannot "
        "be drawn apart (children, mattes across it, blending).",
        field::object({{"ids", field::layerIds()},
                       {"part", field::enumeration("Which part.", {"below", "dragged", "above"})}}),
        "unknown", [](Instance& in, const Value& input) {
          if (!in.activeDocument()) return noDocument();
          auto part = dragPartFromName(input["part"].as_string());
          // Two cases end in the same null: a part name that dragPartFromName does not know, and a
          // drag that cannot be split. The caller should then draw the scene whole rather than
          // wait for the other parts.
          auto scene = part ? dragPartScene(in, idsOf(input["ids"]), *part) : std::nullopt;
          return Outcome::ok(scene ? *scene : Value());
        });
  query(r, "slotValues", "The values of the slots of slotScene now, by slot id.", slotInput(),
        "Record<string, number | number[]>", [](Instance& in, const Value& input) {
          // Returns only the values, so a preview can keep the scene it got from slotScene and ask
          // for new values as the drag goes on. Each new revision misses the memo and reads them
          // afresh.
          return Outcome::ok(slotValues(in, idsOf(input["ids"]), slotKindOf(input)));
        });
  query(
      r, "draftBase",
      "The renderer's scene, recorded as the draft renderer's base for later draftChange queries.",
      field::object({}), "string",
      [](Instance& in, const Value&) {
        if (!in.activeDocument()) return noDocument();
        // The scene is already JSON text, and okText lets the runner return it without writing a
        // Value again. When the content revision has not moved, the memo answers and draftBaseText
        // is not called.
        return Outcome::okText(draftBaseText(in));
      },
      CommandKind::Scene);
  query(
      r, "draftChange",
      "The layers that differ from the draft base of that content revision, with their "
      "indexes; null when the base is another or more than a few layers changed.",
      field::object({{"base", field::integer("Content revision of the draft base.", 0, 9e15)}}),
      "Array<{ index: number, layer: unknown }> | null",
      [](Instance& in, const Value& input) {
        // The revision travels as a JSON number, that is a double. The upper bound of 9e15 stays
        // below 2^53, about 9.007e15, so every whole number in the range is exact and the cast
        // cannot give a neighbouring revision.
        return Outcome::ok(draftChange(in, static_cast<std::uint64_t>(input["base"].as_number())));
      },
      CommandKind::Scene);
  query(r, "drawBox",
        "The box a shape tool would draw from the press to the pointer (Shift square, Alt about "
        "the press), or null under 3 units.",
        field::object({{"start", point("Press")},
                       {"end", point("Pointer")},
                       {"square", flag("Shift held.")},
                       {"fromCentre", flag("Alt held.")}}),
        "{ left: number, top: number, right: number, bottom: number } | null",
        [](Instance&, const Value& input) {
          // The instance is not read: the box follows from the input alone, so this can run while
          // the pointer moves without changing state. The memo seldom helps here, as it holds one
          // input per command and a moving pointer changes the input.
          auto box =
              model::drawBox(pointOf(input["start"]), pointOf(input["end"]),
                             input["square"].as_bool(false), input["fromCentre"].as_bool(false));
          return Outcome::ok(box ? model::boundsJson(*box) : Value());
        });
  action(r, "drawPencil", "A pencil stroke's sampled points become an open path layer.",
         field::object({{"points", field::array("Sampled pointer positions, canvas units.",
                                                point("Sample"), 0, 100000)}}),
         "{ layerId: number | null }", [](Instance& in, const Value& input) {
           // Copies the samples in their order, which is the order of the stroke. The list may be
           // empty, since its minimum length is 0, so drawPencil has to cope with no points at
           // all.
           std::vector<std::pair<double, double>> samples;
           for (const Value& p : input["points"].items())
             samples.emplace_back(p["x"].as_number(), p["y"].as_number());
           return drawPencil(in, samples);
         });
  action(r, "placeText", "The text tool's click: a text layer at the point, selected.",
         field::object({{"at", point("Point")}}), "{ layerId: number }",
         [](Instance& in, const Value& input) { return placeText(in, pointOf(input["at"])); });
  query(r, "textAtFrame",
        "A plain text layer's document at the current frame for the in-place editor, or null.",
        field::object({{"id", field::layerId()}}),
        "{ text: string, size: number, justify: number, lineHeight: number } | null",
        [](Instance& in, const Value& input) {
          // The text depends on the current frame, so the command is an ordinary query, memoised
          // by revision, and not one of the Scene kind.
          return Outcome::ok(textAtFrame(in, idOf(input["id"])));
        });
  action(r, "setTextContent",
         "The in-place editor's text written into the layer at the current frame (a key there "
         "when the document is animated).",
         field::object({{"id", field::layerId()}, {"text", field::text("The text.", 100000)}}),
         "{}", [](Instance& in, const Value& input) {
           // The text goes on as a string of its own, separate from the parsed input. An empty
           // text is passed on like any other; this handler does not turn it into a deletion.
           return setTextContent(in, idOf(input["id"]), std::string(input["text"].as_string()));
         });
  // The three pen commands take no layer or drawing id: they act on the one drawing reached
  // through the instance. Their order therefore matters, as penPull and penRemoveLast refer to the
  // last node that penClick placed.
  action(r, "penClick",
         "A pen click: closes the drawing near its first node (3 nodes at least), else adds a "
         "node; starts a drawing when none runs.",
         field::object({{"at", point("Point")},
                        {"closeRadius", field::number("Closing distance, canvas units.", 0, 1e9)}}),
         std::string("{ closed: boolean, nodes: number, layerId?: number, ") + kRefusedField + " }",
         [](Instance& in, const Value& input) {
           // The radius is in canvas units, so a caller that wants a constant distance on screen
           // has to convert it for the zoom at each click.
           return penClick(in, pointOf(input["at"]), input["closeRadius"].as_number());
         });
  action(r, "penPull", "Dragging after a pen press pulls mirrored handles from the last node.",
         field::object({{"pointer", point("Pointer")}}), "{}",
         [](Instance& in, const Value& input) { return penPull(in, pointOf(input["pointer"])); });
  action(r, "penRemoveLast", "Removes the pen drawing's last node.", field::object({}), "{}",
         [](Instance& in, const Value&) { return penRemoveLast(in); });
  query(r, "editedPathOnCanvas", "The node-edited path in canvas units, or null.",
        field::object({}),
        "{ layerId: number, mask: boolean, closed: boolean, nodes: { x: number, y: number, in: "
        "{ x: number, y: number }, out: { x: number, y: number } }[] } | null",
        [](Instance& in, const Value&) { return Outcome::ok(editedPathOnCanvas(in)); });
  query(r, "pathTargetAt", "What a press in path mode lands on: a node, a handle or a segment.",
        field::object({{"at", point("Point")},
                       {"pixel", field::number("One screen pixel in canvas units.", 1e-6, 1e6)}}),
        "{ kind: 'node' | 'in' | 'out' | 'segment', index: number, t?: number } | null",
        [](Instance& in, const Value& input) {
          // The pixel size lets the reach of a press follow the zoom: at 200 percent one screen
          // pixel is 0.5 canvas units, at 50 percent it is 2. Its lower bound is above zero, so a
          // zero or negative size is refused as input.
          return Outcome::ok(pathTargetAt(in, pointOf(input["at"]), input["pixel"].as_number()));
        });
  action(r, "startNodeEditing",
         "The node tool on the selected layer: node editing of its path, a rectangle or ellipse "
         "converted to a path first; other layers refused with their notice.",
         field::object({}), std::string("{ editing?: boolean, ") + kRefusedField + " }",
         [](Instance& in, const Value&) { return startNodeEditing(in); });
  // Nodes are named by their index in the edited path, so indices that the page has kept may point
  // to other nodes once nodes are added or removed.
  action(r, "selectPathPoints", "Selects nodes of the edited path.",
         field::object({{"indices", field::array("Node indices.",
                                                 field::integer("Index.", 0, 100000), 0, 100000)}}),
         "{}", [](Instance& in, const Value& input) {
           // JSON numbers are doubles, so each index is cast; the limit of 100000 fits an int.
           // Whether the path has a node of that index is not checked here, and an empty list is
           // passed on as well.
           std::vector<int> indices;
           for (const Value& v : input["indices"].items())
             indices.push_back(static_cast<int>(v.as_number()));
           return selectPathPoints(in, indices);
         });
  // The handles come in one answer and take no input, so repeated calls at one revision are served
  // from the memo.
  query(r, "canvasHandles",
        "The primary layer's anchor, gradient points and trim handles on the canvas (anchor "
        "null when hidden or not editable).",
        field::object({}),
        "{ anchor: { x: number; y: number } | null; gradients: { paint: \"fill\" | \"stroke\"; "
        "which: \"start\" | \"end\"; x: number; y: number }[]; trims: { which: \"start\" | "
        "\"end\"; x: number; y: number }[] }",
        [](Instance& in, const Value&) { return Outcome::ok(canvasHandles(in)); });
  action(r, "dragGradientPoint",
         "Drags a gradient start or end point by the movement since the press (canvas units).",
         field::object({{"paint", field::enumeration("Which paint.", {"fill", "stroke"})},
                        {"which", field::enumeration("Which point.", {"start", "end"})},
                        {"delta", point("Movement")}}),
         "{}", [](Instance& in, const Value& input) {
           // The paint and which names pick the point on every call, so the caller repeats them
           // throughout a drag, together with the movement since the press.
           return dragGradientPoint(in, input["paint"].as_string(), input["which"].as_string(),
                                    pointOf(input["delta"]));
         });
  action(r, "dragTrimPoint",
         "Sets the trim paths start or end to the outline point nearest to the pointer "
         "(canvas units), during a canvas drag.",
         field::object({{"which", field::enumeration("Which end.", {"start", "end"})},
                        {"at", point("Pointer")}}),
         "{}", [](Instance& in, const Value& input) {
           // This takes the pointer's position and not a movement, because the trim end is found
           // from the outline point nearest to it. The position since the press has no influence.
           return dragTrimPoint(in, input["which"].as_string(), pointOf(input["at"]));
         });
  query(r, "shapeGroupOnCanvas", "The selected shape group's box as four canvas corners, or null.",
        field::object({}), "{ layerId: number; corners: { x: number; y: number }[] } | null",
        [](Instance& in, const Value&) { return Outcome::ok(shapeGroupOnCanvas(in)); });
  query(r, "pointInShapeGroup",
        "Whether a canvas point lands on the selected shape group's outlines.",
        field::object({{"at", point("Point")}}), "boolean", [](Instance& in, const Value& input) {
          // The result is a bare true or false, which a query may return because the runner writes
          // its value as it is. From an action the same value would arrive wrapped as {"value":
          // true}.
          return Outcome::ok(Value(pointInSelectedShapeGroup(in, pointOf(input["at"]))));
        });
  // No id is given: the group is the selected one, so the selection has to stay the same for the
  // whole drag. The page can use pointInShapeGroup first to tell whether a press should start one.
  action(r, "dragShapeGroup",
         "Moves the selected shape group by the movement since the press (canvas units), "
         "during a canvas drag.",
         field::object({{"delta", point("Movement")}}), "{}", [](Instance& in, const Value& input) {
           return dragShapeGroup(in, pointOf(input["delta"]));
         });
  action(r, "dragAnchor",
         "Drags the primary layer's anchor by the movement since the press; the layer stays "
         "in place.",
         field::object({{"delta", point("Movement")}}), "{}",
         [](Instance& in, const Value& input) { return dragAnchor(in, pointOf(input["delta"])); });
  action(r, "marqueeSelectPoints",
         "Selects the edited path's nodes inside a canvas rectangle (added to the selected "
         "nodes when additive).",
         field::object({{"start", point("Corner")},
                        {"end", point("Opposite corner")},
                        {"additive", flag("Shift, Ctrl or Cmd held.")}}),
         "{}", [](Instance& in, const Value& input) {
           // The counterpart of marqueeSelect for path mode. It answers an empty object and not
           // the chosen indices, so the page has to learn the new node selection in another way.
           return marqueeSelectPoints(in, pointOf(input["start"]), pointOf(input["end"]),
                                      input["additive"].as_bool(false));
         });
  // One command covers four kinds of drag, so its input is the union of what they need. Kind,
  // index and delta are required for each of them, while side and t matter to some and may be left
  // out.
  action(
      r, "dragPath",
      "During a canvas drag in path mode: the selected nodes, a handle, a segment bend or a "
      "node's pulled handle follow the pointer's movement since the press.",
      field::object(
          {{"kind", field::enumeration("What is dragged.", {"vertices", "handle", "bend", "pull"})},
           {"index", field::integer("Node (or segment for bend) index.", 0, 100000)},
           {"side", field::optional(field::enumeration("Handle side.", {"in", "out"}))},
           {"t", field::optional(field::number("Segment parameter for bend.", 0, 1))},
           {"delta", point("Movement")}}),
      "{}", [](Instance& in, const Value& input) {
        // Missing fields get neutral values: side becomes "out" and t becomes 0.5, so {kind:
        // "bend", index: 2} with a delta bends segment 2 at the middle of its parameter range. The
        // index starts at 0 in the spec, which keeps a negative number from reaching the cast to
        // an unsigned type.
        return dragPathPart(
            in, input["kind"].as_string(), static_cast<std::size_t>(input["index"].as_number()),
            input["side"].as_string("out"), input["t"].as_number(0.5), pointOf(input["delta"]));
      });
}

}  // namespace qm::core
