// Structure actions: group, ungroup, split, precompose, expand, entering precompositions, nulls,
// mattes, transform fields, anchors, align and distribute.
#include "engine/core/actions/structure.h"

#include "engine/core/actions/arrange.h"
#include "engine/core/actions/selection_handles.h"
#include "engine/core/actions/transform_fields.h"
#include "engine/core/commands/define.h"

namespace qm::core {

namespace {

// Shared tail of the answer shapes that result() builds. It is optional in the shape, so a caller
// must be ready for an answer that carries `refused` and none of the other fields.
const char* const kRefused = "refused?: { key: string, args: string[] }";

// Puts the command's own fields before the shared tail: "id?: number" gives "{ id?: number,
// refused?: ... }". Without fields the comma is left out too, so the shape stays well formed.
std::string result(const std::string& fields = {}) {
  return "{ " + (fields.empty() ? std::string() : fields + ", ") + kRefused + " }";
}

// The ids given, else the selection.
std::vector<LayerId> idsOrSelection(const Instance& in, const Value& input) {
  // Presence decides, not length: an `ids` member given as an empty array is read as it stands and
  // does not fall back to the selection.
  return input.contains("ids") ? idsOf(input["ids"]) : in.state.selectedIds;
}

double frameOrCurrent(const Instance& in, const Value& input) {
  return input.contains("frame") ? input["frame"].as_number() : in.frame();
}

// Keeps "no name given" apart from an empty name, so the action can tell the two cases apart. The
// text is copied into a string of its own.
std::optional<std::string> nameOf(const Value& input) {
  if (!input.contains("name")) return std::nullopt;
  return std::string(input["name"].as_string());
}

// An absent id is passed on as nullopt, which leaves the choice of a default to the action:
// splitLayer and setLayerMatte both take it this way.
std::optional<LayerId> optionalId(const Value& input, const char* member) {
  if (!input.contains(member)) return std::nullopt;
  return idOf(input[member]);
}

// Spec side of idsOrSelection(). The commands that use the pair must declare this under the member
// name "ids", since that is the name the reader looks up.
FieldSpec selectionIds() {
  return field::optional(field::layerIds("Layer ids; the selection when absent."));
}

// Spec side of frameOrCurrent(), which expects the member to be called "frame".
FieldSpec atFrame() {
  return field::optional(field::frame("Absolute frame; the current frame when absent."));
}

FieldSpec layerName() { return field::optional(field::string("Name of the new layer.", 256)); }

}  // namespace

// Each entry gives a name, a description, an input spec, the answer's shape as text, and a handler
// that unpacks the input and calls one function in actions. Handlers read required members without
// checking that they are present, so a spec and its handler have to change together.
void registerStructureCommands(CommandRegistry& r) {
  action(r, "groupSelection",
         "Groups the layers under a new null layer anchored at their centre, and selects it.",
         field::object({{"ids", selectionIds()}, {"frame", atFrame()}, {"name", layerName()}}),
         result("id?: number"), [](Instance& in, const Value& input) {
           return actions::groupSelection(in, idsOrSelection(in, input), frameOrCurrent(in, input),
                                          nameOf(input));
         });
  action(r, "ungroupSelection",
         "Dissolves the groups (null layers) among the layers into their children.",
         field::object({{"ids", selectionIds()}}), result("ids?: number[]"),
         [](Instance& in, const Value& input) {
           return actions::ungroupSelection(in, idsOrSelection(in, input));
         });
  action(r, "addNullLayer", "Adds a null layer at the canvas centre, on top, and selects it.",
         field::object({}), result("id?: number"),
         [](Instance& in, const Value&) { return actions::addNullLayer(in); });
  action(r, "splitSelected",
         "Splits a layer (the primary one by default) at a frame; the later part is selected.",
         field::object({{"id", field::optional(field::layerId())}, {"frame", atFrame()}}),
         result("id?: number"), [](Instance& in, const Value& input) {
           // The id stays optional here instead of being resolved to the primary layer; only the
           // frame gets its default before the call.
           return actions::splitLayer(in, optionalId(input, "id"), frameOrCurrent(in, input));
         });
  action(r, "precomposeSelection",
         "Moves the layers (with their children) into a new precomposition and selects its layer.",
         field::object({{"ids", selectionIds()}, {"name", layerName()}}),
         result("layerId?: number, assetId?: string"), [](Instance& in, const Value& input) {
           return actions::precomposeSelection(in, idsOrSelection(in, input), nameOf(input));
         });
  action(r, "expandPrecompLayer",
         "Replaces a precomposition layer by its inner layers, mapped into this composition.",
         field::object({{"id", field::layerId()}}), result("ids?: number[]"),
         [](Instance& in, const Value& input) {
           // The id is required, so unlike the grouping commands this one has no fallback to the
           // selection.
           return actions::expandPrecompLayer(in, idOf(input["id"]));
         });
  action(r, "enterPrecomp", "Enters the composition of a precomposition layer.",
         field::object({{"id", field::layerId()}}), result("compPath?: string[]"),
         [](Instance& in, const Value& input) {
           return actions::enterPrecomp(in, idOf(input["id"]));
         });
  action(r, "setLayerMatte",
         "Sets the primary layer's track matte: mode 0 none, 1 alpha, 2 alpha inverted, "
         "3 luminosity, 4 luminosity inverted; the source defaults to the current or implicit one.",
         field::object({{"mode", field::integer("Matte mode.", 0, 4)},
                        {"source", field::optional(field::layerId("Matte source layer id."))}}),
         result(), [](Instance& in, const Value& input) {
           // The spec limits the mode to whole numbers from 0 to 4, so the cast from double loses
           // nothing. Widening that range means the action has to know the new modes.
           return actions::setLayerMatte(in, static_cast<int>(input["mode"].as_number()),
                                         optionalId(input, "source"));
         });
  action(
      r, "updateProp",
      "Sets one component of the primary layer's position, anchor, scale, rotation or opacity "
      "at the current frame (a key there when animated).",
      field::object({{"key", field::enumeration("Transform property.", {"p", "a", "s", "r", "o"})},
                     {"component", field::integer("Component index.", 0, 2)},
                     {"value", field::number("New value.", -1e12, 1e12)}}),
      result(), [](Instance& in, const Value& input) {
        // The lower bound of 0 in the spec matters for this cast: converting a negative double to
        // an unsigned type is undefined in C++.
        return actions::updateProp(in, input["key"].as_string(),
                                   static_cast<std::size_t>(input["component"].as_number()),
                                   input["value"].as_number());
      });
  action(r, "toggleScaleLink", "Flips the proportional scale link of the primary layer.",
         field::object({}), result("linked?: boolean"),
         [](Instance& in, const Value&) { return actions::toggleScaleLink(in); });
  action(r, "setAnchorPreset",
         "Moves the primary layer's anchor to a corner, an edge middle or the centre of its "
         "bounds, without moving the layer.",
         field::object({{"preset", field::enumeration("Anchor preset.", {"nw", "n", "ne", "w", "c",
                                                                         "e", "sw", "s", "se"})}}),
         result(), [](Instance& in, const Value& input) {
           return actions::setAnchorPreset(in, input["preset"].as_string());
         });
  action(r, "align",
         "Aligns the selected layers to their common bounds (one layer: to the canvas).",
         field::object({{"mode", field::enumeration("Alignment.", {"left", "centerX", "right",
                                                                   "top", "centerY", "bottom"})}}),
         result(), [](Instance& in, const Value& input) {
           // Takes no ids: the layers come from the instance's selection, so a caller has to
           // select before aligning. The same holds for distribute.
           return actions::align(in, input["mode"].as_string());
         });
  action(
      r, "distribute", "Spaces three or more selected layers evenly.",
      field::object({{"direction", field::enumeration("Direction.", {"horizontal", "vertical"})}}),
      result(), [](Instance& in, const Value& input) {
        // The two words become a flag: "horizontal" gives true and "vertical" gives false. A third
        // direction in the enumeration would silently count as vertical here.
        return actions::distribute(in, input["direction"].as_string() == "horizontal");
      });
  // Having no common geometry is a normal answer, not an error: whatever value the action returns,
  // null included, is wrapped in a successful outcome.
  query(r, "selectedGeometry",
        "The canvas geometry of the selected layers at the current frame, or null when they "
        "have none in common.",
        field::object({}),
        "{ layers: { id: number, geometry: LayerGeometry }[], combined: LayerGeometry } | null",
        [](Instance& in, const Value&) { return Outcome::ok(actions::selectedGeometry(in)); });
  // Builds the spec of an {x, y} pair, with `what` leading both descriptions: "Drag" gives "Drag
  // x, canvas units.". It is needed only while registering, so no handler captures it.
  auto canvasPoint = [](const char* what) {
    return field::object(
        {{"x", field::number(std::string(what) + " x, canvas units.", -1e9, 1e9)},
         {"y", field::number(std::string(what) + " y, canvas units.", -1e9, 1e9)}});
  };
  // Reads back what canvasPoint() declares. The handlers below capture it by value because they
  // run after this function has returned, when a reference to the local would dangle.
  auto pointOf = [](const Value& v) {
    return model::Point{v["x"].as_number(), v["y"].as_number()};
  };
  // The drag is an increment, not the distance from the press. A pointer that moves 10 units and
  // then 5 more must send 10 and then 5; sending 15 the second time would count the first 10
  // twice. The shared mergeKey is what ties these calls together as one drag.
  action(
      r, "resizeSelection",
      "Scales the selected layers by dragging a handle of their combined box at the current "
      "frame; the layers' positions scale about the pivot. Send the drag since the last call "
      "with one mergeKey for the whole drag.",
      field::object({{"handle", field::enumeration("Box handle.",
                                                   {"n", "s", "e", "w", "ne", "nw", "se", "sw"})},
                     {"drag", canvasPoint("Drag")},
                     {"uniform", field::optional(field::boolean("Keep proportions (Shift)."))},
                     {"fromCentre", field::optional(field::boolean("About the box centre (Alt)."))},
                     {"mergeKey", field::mergeKey()}}),
      result(), [pointOf](Instance& in, const Value& input) {
        // Both switches are optional, and an absent one reads as false: proportions are free and
        // the scaling is not about the centre.
        return actions::resizeSelectedLayers(
            in, input["handle"].as_string(), pointOf(input["drag"]),
            input["uniform"].as_bool(false), input["fromCentre"].as_bool(false), mergeKeyOf(input));
      });
  action(r, "rotateSelection",
         "Turns the selected layers about a centre by the angle from start to current at the "
         "current frame (15 degree steps with snap).",
         field::object({{"centre", canvasPoint("Centre")},
                        {"start", canvasPoint("Start")},
                        {"current", canvasPoint("Current")},
                        {"snap", field::optional(field::boolean("Snap to 15 degrees (Shift)."))},
                        {"mergeKey", field::mergeKey()}}),
         result(), [pointOf](Instance& in, const Value& input) {
           // The order of the three points matters, as the angle is measured at the centre from
           // start to current. With centre (0, 0), start (10, 0) and current (0, 10) that is a
           // quarter turn; swapping the last two would turn the layers the other way.
           return actions::rotateSelectedLayers(in, pointOf(input["centre"]),
                                                pointOf(input["start"]), pointOf(input["current"]),
                                                input["snap"].as_bool(false), mergeKeyOf(input));
         });
}

}  // namespace qm::core
