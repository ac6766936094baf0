// Layer creation and a layer's own properties: null, shape and text layers,
// name, transform, size, fill and text, switches, timing and anchor.
#include <algorithm>
#include <cmath>

#include "engine/agent/family.h"
#include "engine/agent/layer_anchor.h"
#include "engine/agent/layer_creation.h"
#include "engine/agent/layer_update.h"
#include "engine/core/actions/layer_switches.h"
#include "engine/core/instance.h"
#include "engine/model/json_access.h"
#include "engine/model/layers.h"

namespace qm::agent {

using namespace family;

namespace {

using Members = std::vector<json::Member>;

ToolOutcome failed(const Error& e) { return toolError(e.code, e.message); }

// Scope and the summary of the layer as it is now, after the edit.
ToolOutcome summaryOf(const Instance& in, model::LayerId id) {
  // If the layer cannot be found, the reply still carries the scope, just without a summary.
  const Value* layer = in.findLayer(id);
  return ToolOutcome::ok(withScope(in, layer ? layerSummaryMembers(*layer) : Members{}));
}

// ---- add_null_layer, add_shape_layer, add_text_layer

std::function<ToolOutcome(Instance&, const Value&)> addLayerTool(NewLayerKind kind) {
  // The kind is captured by value, since the returned handler runs long after this function has
  // ended. One body thus serves all three creation tools.
  return [kind](Instance& in, const Value& input) {
    if (auto e = resolveEditor(in, &input, true)) return failed(*e);
    // Builds the complete new composition view without committing it, so an error here leaves the
    // document as it was.
    NewLayer made = addNewLayer(in.view(), kind, input);
    if (made.error) return failed(*made.error);
    // The callback can ignore the view it is handed, because made.view was built from the current
    // one just above, with no edit in between.
    in.change([&](const Value&) -> std::optional<Value> { return made.view; });
    return summaryOf(in, made.id);
  };
}

// ---- update_layer

ToolOutcome updateLayer(Instance& in, const Value& input) {
  // Works out the full new layer first and commits it in one step. If any field is refused, none
  // of the others are written either.
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  // The second member records whether the caller named a frame. This decides between writing keys
  // at that frame and changing the property without asking for a key, so it must not be set merely
  // because frameOf supplies a frame.
  WriteAt at{0, input.contains("frame")};
  if (auto e = frameOf(in, input, at.frame)) return failed(*e);
  LayerLookup l = lookupLayer(in, input["layerId"].as_number(), true);
  if (l.error) return failed(*l.error);
  // This list has to match the optional fields in the tool's schema, apart from frame. A field
  // added there but not here would be refused when sent on its own.
  bool any = false;
  for (const char* field : {"position", "anchor", "scale", "rotation", "opacity", "width", "height",
                            "name", "color", "text", "fontSize"})
    any = any || input.contains(field);
  // A frame alone says where to write but not what, so it does not count as an update.
  if (!any) return invalidInput("Provide at least one layer property to update.");
  LayerUpdate update = updateLayerFields(*l.layer, input, at);
  if (update.error) return failed(*update.error);
  // Dereferenced without a test because the layer was just found by its id.
  model::LayerId id = *model::layerIdOf(*l.layer);
  core::CommitOptions options;
  // Tells the commit that no images change. That holds as long as this tool writes only the layer
  // fields listed above, so reconsider it before adding a field that touches an image.
  options.imagesUntouched = true;
  in.changeLayer(
      id, [&](const Value&) -> std::optional<Value> { return update.layer; }, options);
  return summaryOf(in, id);
}

// ---- set_layer_switches

// Whether hiding the layer would hide an active matte source: the layer
// itself, or for a null layer a shown descendant its hide carries along.
bool hidesMatteSource(const Instance& in, const Value& layer, model::LayerId id) {
  // Example: null layer 1 has the children 2, shown, and 3, already hidden. The list becomes 1 and
  // 2, and the hide is refused if either is a matte source. Layer 3 is skipped because this hide
  // does not alter it.
  std::vector<model::LayerId> hidden{id};
  if (model::layerKind(layer) == model::kNull)
    for (model::LayerId child : model::withDescendants(in.layers(), {id}))
      if (child != id && !model::truthy((*in.findLayer(child))["hd"])) hidden.push_back(child);
  return std::any_of(hidden.begin(), hidden.end(),
                     [&](model::LayerId l) { return in.isMatteSource(l); });
}

ToolOutcome layerSwitches(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  // Unlike the other tools in this file, this one does not pass true as the third argument.
  LayerLookup l = lookupLayer(in, input["layerId"].as_number());
  if (l.error) return failed(*l.error);
  const Value* visible = input.find("visible");
  const Value* locked = input.find("locked");
  if (!visible && !locked) return invalidInput("Supply visible or locked.");
  model::LayerId id = *model::layerIdOf(*l.layer);
  // Shared by the check made here and the refusal that can come back from the store, so the caller
  // gets the same code and message for both.
  const auto matteInUse = [] {
    return toolError("MATTE_SOURCE_IN_USE",
                     "This layer is a track-matte source. Remove its references before hiding it.");
  };
  // Asks about mattes only when a shown layer is about to be hidden. Showing a layer, changing
  // only its lock, or hiding one that is already hidden passes straight on.
  if (visible && !visible->as_bool() && !model::truthy((*l.layer)["hd"]) &&
      hidesMatteSource(in, *l.layer, id))
    return matteInUse();
  // A switch the caller did not give stays unset, so that it is not mistaken for a request to turn
  // it off.
  core::Switches switches;
  if (visible) switches.visible = visible->as_bool();
  if (locked) switches.locked = locked->as_bool();
  core::Outcome done = core::setLayerSwitches(in, id, switches, true);
  if (done.failed()) return failed(*done.error);
  // A refusal arrives as a member of an outcome that did not fail, so the test above does not
  // catch it.
  if (done.value.contains("refused")) return matteInUse();  // the store's only refusal
  return summaryOf(in, id);
}

// ---- set_layer_timing

ToolOutcome layerTiming(Instance& in, const Value& input) {
  // Computes and checks the new range of every layer before writing, so one layer that does not
  // fit refuses the whole call.
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  // The schema allows only "move" and "trim", so anything that is not a move is handled as a trim
  // below.
  const bool move = input["mode"].as_string() == "move";
  const Value* inFrame = input.find("inFrame");
  const Value* outFrame = input.find("outFrame");
  const Value* offset = input.find("offset");
  // A move needs exactly one value, because inFrame and outFrame together could ask for two
  // different shifts. A trim takes either end or both, but no offset.
  int given = (inFrame ? 1 : 0) + (outFrame ? 1 : 0) + (offset ? 1 : 0);
  if (given == 0 || (move && given != 1) || (!move && offset))
    return invalidInput(
        "Move requires one of inFrame, outFrame or offset. Trim accepts inFrame, exclusive "
        "outFrame, or both.");
  // These bounds serve two purposes: they limit the changed ends, and they stand in for a layer's
  // own in or out point when it has none.
  const double compIn = model::numberOr(in.view()["ip"], 0);
  const double compOut = model::numberOr(in.view()["op"], 0);
  std::vector<core::TimeRange> ranges;
  bool differs = false;
  for (const Value& v : input["layerIds"].items()) {
    LayerLookup l = lookupLayer(in, v.as_number(), true);
    if (l.error) return failed(*l.error);
    model::LayerId id = *model::layerIdOf(*l.layer);
    // A layer named twice gets a single range, so it is neither written nor reported twice.
    if (std::any_of(ranges.begin(), ranges.end(),
                    [&](const core::TimeRange& r) { return r.id == id; }))
      continue;
    const double ip = model::numberOr((*l.layer)["ip"], compIn);
    const double op = model::numberOr((*l.layer)["op"], compOut);
    double start = ip, end = op;
    if (move) {
      // Each form of a move comes down to one shift for both ends, which keeps the duration. For a
      // layer from 10 to 50, inFrame 30 gives a shift of 20 and the range 30 to 70, while outFrame
      // 40 gives -10 and the range 0 to 40.
      double delta = offset    ? offset->as_number()
                     : inFrame ? inFrame->as_number() - ip
                               : outFrame->as_number() - op;
      start += delta;
      end += delta;
    } else {
      // An end that is not given keeps its present value.
      if (inFrame) start = inFrame->as_number();
      if (outFrame) end = outFrame->as_number();
    }
    // Only the ends that change must lie inside the composition: trimming the
    // end of a layer that starts before the composition is fine.
    bool startOk = !(move || inFrame) || (start >= compIn && start < compOut);
    // The out point is exclusive, so it may equal the composition's end while the in point may
    // not. In a composition from 0 to 100, the range 99 to 100 is accepted, but a start of 100 is
    // not.
    bool endOk = !(move || outFrame) || (end > compIn && end <= compOut);
    // The start must lie strictly before the end, so a range of zero length is refused too, even
    // when both ends are inside the composition.
    if (!std::isfinite(start) || !std::isfinite(end) || !(start < end) || !startOk || !endOk)
      return toolError("INVALID_FRAME", "Set the changed endpoints of layer " +
                                            model::numberText(static_cast<double>(id)) +
                                            " inside the composition and keep the end after the "
                                            "start.");
    // Collected over all layers, since one layer that changes is enough to need the edit.
    differs = differs || start != ip || end != op;
    // Layers whose range stays the same are added as well, because the reply is built from this
    // list. The last member tells a move from a trim.
    ranges.push_back({id, start, end, move});
  }
  // All ranges go into one call to give a single undo step. If no range differs, there is no edit
  // at all.
  if (differs) core::setLayerTimeRanges(in, ranges, std::nullopt);
  json::ArrayBuilder layers(ranges.size());
  // Summaries are read after the edit, in the order in which the layers were first named.
  for (const core::TimeRange& r : ranges) layers.push(layerSummary(*in.findLayer(r.id)));
  return ToolOutcome::ok(withScope(in, {{Value("layers"), layers.build()}}));
}

// ---- set_layer_anchor

ToolOutcome layerAnchor(Instance& in, const Value& input) {
  // Changes anchor and position together, so that the artwork does not shift on the canvas. The
  // calculation is done by moveAnchor, and this handler checks the input and commits the result.
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  WriteAt at{0, input.contains("frame")};
  if (auto e = frameOf(in, input, at.frame)) return failed(*e);
  const Value* anchor = input.find("anchor");
  const Value* preset = input.find("preset");
  // Equal results mean that both were given or both are missing, and neither case says clearly
  // where the anchor should go.
  if ((anchor != nullptr) == (preset != nullptr))
    return invalidInput("Supply exactly one of anchor or preset.");
  LayerLookup l = lookupLayer(in, input["layerId"].as_number(), true);
  if (l.error) return failed(*l.error);
  // Returns the complete new layer along with the resulting anchor and position. Nothing is
  // written to the document until the changeLayer call below.
  AnchorMove moved = moveAnchor(in.view(), *l.layer, anchor, preset, at);
  if (moved.error) return failed(*moved.error);
  model::LayerId id = *model::layerIdOf(*l.layer);
  // Skips the commit if the layer comes out the same, for example when the anchor is already at
  // the requested point, so no empty edit is made.
  if (!moved.layer.identical(*l.layer)) {
    core::CommitOptions options;
    options.imagesUntouched = true;
    in.changeLayer(
        id, [&](const Value&) -> std::optional<Value> { return moved.layer; }, options);
  }
  // The numbers come from the calculation, so the reply has the same form whether or not a commit
  // was needed.
  return ToolOutcome::ok(withScope(in, {{Value("layerId"), Value(static_cast<double>(id))},
                                        {Value("frame"), Value(at.frame)},
                                        {Value("anchor"), model::numberList(moved.anchor)},
                                        {Value("position"), model::numberList(moved.position)}}));
}

}  // namespace

// Joins the handlers above with their schemas. The creation tools start from their own fields and
// append shared groups such as placement and timing, which keeps those inputs alike in all three.
// Rules that span several fields are left to the handlers.
void registerLayerTools(ToolSet& tools) {
  Fields null{{"name", opt(kind::displayName())}};
  add(null, placement());
  add(null, timing());
  tools.push_back(documentTool(
      "add_null_layer",
      "Add an empty object layer for parenting or animating other layers. Returns the new layerId.",
      scoped(null), addLayerTool(NewLayerKind::Null)));

  // One field list covers all four geometries, so values that suit only some of them, such as
  // cornerRadius and points, have to be optional.
  Fields shape{
      {"shape", oneOf("Shape geometry. Star and polygon use the smaller dimension as the diameter.",
                      {"rect", "ellipse", "star", "polygon"})},
      {"name", opt(kind::displayName())}};
  add(shape, placement());
  add(shape, timing());
  // The smallest size for a new shape is 3 pixels, whereas update_layer accepts 1.
  add(shape, {{"width", opt(num("Shape width in pixels. Default 120.", 3, 16384))},
              {"height", opt(num("Shape height in pixels. Default 120.", 3, 16384))}});
  add(shape, fill());
  add(shape, stroke());
  add(shape, {{"cornerRadius", opt(num("Corner radius in pixels for rectangles.", 0, 8192))},
              {"points", opt(whole("Point count for stars or polygons.", 3, 64))}});
  tools.push_back(documentTool(
      "add_shape_layer",
      "Add a rectangle, ellipse, star, or polygon above the current layers. Positions are centers "
      "in canvas pixels. Returns the new layerId for animation.",
      scoped(shape), addLayerTool(NewLayerKind::Shape)));

  // The text is the only required input of its own here. Name, size, colour and font may be left
  // out.
  Fields text{{"text", str("Visible text. Line breaks are allowed.", 2000)},
              {"name", opt(kind::displayName())}};
  add(text, placement());
  add(text, timing());
  add(text, {{"fontSize", opt(num("Font size in canvas pixels.", 1, 1024))},
             {"color", opt(kind::colour())},
             {"fontFamily", opt(str("Font family available on the user\u2019s system.", 120))}});
  tools.push_back(documentTool(
      "add_text_layer",
      "Add editable text with an optional color, size, and font family. Position uses the Lottie "
      "text origin in canvas pixels. Returns a layerId that can be animated.",
      scoped(text), addLayerTool(NewLayerKind::Text)));

  // Shared by position, anchor and scale. At least two components are required, so a single number
  // is refused here, although add_keyframes accepts that form for its values.
  FieldSpec components =
      field::array("Two or three numeric components.", kind::transformNumber(), 2, 3);
  // Only layerId is required. That at least one property comes with it is checked by updateLayer,
  // whose field list must be kept in step with this one.
  tools.push_back(documentTool(
      "update_layer",
      "Rename or revise a layer\u2019s transform, native rectangle or ellipse width and height, "
      "solid fill, or text. Supply an absolute frame to write transform and size keys or edit text "
      "at that frame.",
      scoped({{"layerId", kind::layerId()},
              {"name", opt(kind::displayName())},
              {"frame", opt(kind::frame())},
              {"position", opt(components)},
              {"anchor", opt(components)},
              {"scale", opt(components)},
              {"rotation", opt(kind::transformNumber())},
              {"opacity", opt(kind::opacity())},
              {"color", opt(kind::colour())},
              {"text", opt(str("Visible text. Line breaks are allowed.", 2000))},
              {"fontSize", opt(num("Font size in canvas pixels.", 1, 1024))},
              {"width", opt(num("Native shape width in pixels.", 1, 16384))},
              {"height", opt(num("Native shape height in pixels.", 1, 16384))}}),
      updateLayer));

  // Both switches are optional so that one can be set without the other, and the handler refuses a
  // call that has neither.
  tools.push_back(documentTool(
      "set_layer_switches",
      "Show or hide a layer or set its edit lock. Supply explicit booleans. A group\u2019s "
      "visibility follows the editor\u2019s group rules. An active track-matte source is required "
      "to stay visible.",
      scoped({{"layerId", kind::layerId()},
              {"visible", opt(flag("Whether the layer is shown."))},
              {"locked", opt(flag("Whether the layer is locked for editing."))}}),
      layerSwitches));

  // Which of inFrame, outFrame and offset may be combined depends on the mode, so all three are
  // optional here and layerTiming checks the combination.
  tools.push_back(documentTool(
      "set_layer_timing",
      "Move or trim one or more layers on the timeline. Move preserves duration and shifts "
      "keyframes. Trim changes the visible range. All affected layers are edited in a single undo "
      "step.",
      scoped(
          {{"layerIds", kind::layerIdList()},
           {"mode", oneOf("Move the layer in time or trim its visible range.", {"move", "trim"})},
           {"inFrame", opt(kind::frame())},
           {"outFrame", opt(kind::frame())},
           {"offset", opt(whole("Signed frame offset. A positive value moves later in time.",
                                -1000000, 1000000))}}),
      layerTiming));

  // Anchor and preset are each optional, and the handler insists on exactly one. The anchor is a
  // pair, in line with the tool's limit to 2D layers.
  tools.push_back(documentTool(
      "set_layer_anchor",
      "Move a 2D layer\u2019s anchor and compensate its position so the artwork stays in place. "
      "Supply a local anchor [x,y] or a bounds preset. An absolute frame writes matching anchor "
      "and "
      "position keys and preserves the artwork at that frame.",
      scoped({{"layerId", kind::layerId()},
              {"frame", opt(kind::frame())},
              {"anchor", opt(kind::transformPair("New anchor [x,y] in layer-local pixels."))},
              {"preset", opt(oneOf("Bounds preset: compass directions nw, n, ne, w, e, sw, s, se, "
                                   "or c for center.",
                                   {"nw", "n", "ne", "w", "c", "e", "sw", "s", "se"}))}}),
      layerAnchor));
}

}  // namespace qm::agent
