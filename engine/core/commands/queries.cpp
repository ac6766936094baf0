// What the page shows, answered from the current state and memoised per
// revision: the editor state, the layer list, one layer, the timeline rows,
// the selection, and the renderer's scene.
#include "engine/core/commands/define.h"
#include "engine/model/keyframes.h"
#include "engine/model/mattes.h"
#include "engine/model/property_path.h"
#include "engine/model/tracks.h"

namespace qm::core {

namespace {

// Turns the current interaction into the word that the "state" query sends to the page. None gives
// an empty string, so the page can treat an empty text as idle. The switch has no default label,
// which lets a compiler with switch warnings on point out an enumerator that was added without a
// name here.
const char* interactionName(Interaction i) {
  switch (i) {
    case Interaction::None:
      return "";
    case Interaction::Drag:
      return "drag";
    case Interaction::Drawing:
      return "drawing";
    case Interaction::Marquee:
      return "marquee";
    case Interaction::MaskDrag:
      return "maskDrag";
    case Interaction::PenDrag:
      return "penDrag";
    case Interaction::ImageCrop:
      return "imageCrop";
    case Interaction::TextEdit:
      return "textEdit";
    case Interaction::ImageImport:
      return "imageImport";
  }
  // Reached only by a value that matches no case; it then reads the same as None.
  return "";
}

// Copies the integers in order and keeps duplicates, so {3, 1, 3} becomes [3, 1, 3].
Value numbers(const std::vector<int>& list) {
  json::ArrayBuilder b(list.size());
  for (int v : list) b.push(Value(v));
  return b.build();
}

// The order of the path carries meaning: the last id is the composition now entered, and an empty
// path means the root scene. The array must therefore keep the order of the vector.
Value compPathJson(const CompositionPath& path) {
  json::ArrayBuilder b(path.size());
  for (const std::string& id : path) b.push(Value(id));
  return b.build();
}

// The index must be the position of this layer inside the given list, because the matte lookup
// starts from that position and its result is used to index the same list again. Both callers pass
// in.layers() together with an index taken from it.
Value layerSummary(const Instance& in, const Value& layer, const Value& layers, std::size_t index) {
  auto parent = model::parentOf(layer);
  // The source is looked up only when the layer has a matte mode. With no mode, or when the lookup
  // finds nothing, the optional stays empty and "matteSource" goes out as null.
  auto source = model::matteModeOf(layer) ? in.matteSourceIndex(index) : std::nullopt;
  // Ids and enum values are converted to double for the JSON number, which holds whole numbers
  // exactly up to 2^53. A layer without an id is reported as 0 and a name that is not a string as
  // empty text, while "ip" and "op" are passed on as they stand in the layer.
  return Value::object({{"id", static_cast<double>(model::layerIdOf(layer).value_or(0))},
                        {"name", layer["nm"].is_string() ? layer["nm"] : Value("")},
                        {"type", static_cast<double>(model::layerKind(layer))},
                        {"parent", parent ? Value(static_cast<double>(*parent)) : Value()},
                        {"hidden", layer["hd"].as_bool(false)},
                        {"locked", layer["locked"].as_bool(false)},
                        {"ip", layer["ip"]},
                        {"op", layer["op"]},
                        {"matteMode", static_cast<double>(model::matteModeOf(layer))},
                        {"matteSource", source ? Value(static_cast<double>(
                                                     model::layerIdOf(layers[*source]).value_or(0)))
                                               : Value()},
                        {"isMatteSource", in.isMatteSource(model::layerIdOf(layer).value_or(0))}});
}

// Builds one row per track of the layer, in the order of trackList. A track that has no keys still
// gets its row, with an empty key list, so the page can show the property before it is animated.
Value trackRows(const Value& layer) {
  json::ArrayBuilder rows;
  for (const model::Track& t : model::trackList(layer)) {
    // The track key doubles as the path by which the property is found in the layer. The result is
    // a pointer and is tested for null before it is dereferenced below.
    const Value* prop = model::propertyAt(layer, t.key);
    json::ArrayBuilder keys;
    // A static property has a value but no key list, so keysOf is called only after isAnimated has
    // confirmed the property.
    if (prop && model::isAnimated(*prop))
      for (const Value& k : model::keysOf(*prop).items())
        keys.push(Value::object({{"time", model::keyTime(k)}, {"hold", model::isHoldKey(k)}}));
    rows.push(Value::object({{"key", t.key}, {"label", t.label}, {"keys", keys.build()}}));
  }
  return rows.build();
}

}  // namespace

// The handlers read the instance and build a fresh result. "layers", "timelineRows" and "scene"
// are registered with CommandKind::Scene; the other queries leave the kind to the default of
// query().
void registerQueryCommands(CommandRegistry& r) {
  // The registry is fetched when the query runs, not while it is being filled, so commands
  // registered after this one are listed too.
  query(r, "describe", "Every instance command: name, kind, input schema and result type.",
        field::object({}), "CommandDescription[]",
        [](Instance&, const Value&) { return Outcome::ok(instanceCommands().describe()); });

  query(r, "revisions", "The instance's revision and the shown composition's content revision.",
        field::object({}), "{ revision: number, contentRevision: number }",
        [](Instance& in, const Value&) {
          return Outcome::ok(
              Value::object({{"revision", static_cast<double>(in.revision())},
                             {"contentRevision", static_cast<double>(in.contentRevision())}}));
        });

  query(r, "state", "The editor state of the active document.", field::object({}),
        "EditorStateView", [](Instance& in, const Value&) {
          // State, view and history are taken by reference and read within this one call, so the
          // fields of the answer describe the same moment.
          const EditorState& s = in.state;
          const Value& view = in.view();
          History& h = in.history();
          // "playheadFrame" is the stored position counted from the in point, while "frame" is
          // what in.frame() returns. An unset maskIndex becomes null, which keeps it distinct from
          // 0, the first mask. The undo fields come from the two history lists: three past entries
          // and one future entry give canUndo and canRedo true, undoSteps 3 and redoSteps 1.
          return Outcome::ok(Value::object({
              {"ready", in.workspaceReady},
              {"activeProjectId", in.activeProjectId},
              {"compPath", compPathJson(s.compPath)},
              {"compName", view["nm"].is_string() ? view["nm"] : Value("")},
              {"width", view["w"]},
              {"height", view["h"]},
              {"fr", view["fr"]},
              {"ip", view["ip"]},
              {"op", view["op"]},
              {"duration", static_cast<double>(in.duration())},
              {"playheadFrame", static_cast<double>(s.playheadFrame)},
              {"frame", in.frame()},
              {"playing", s.playing},
              {"tool", s.tool},
              {"shapeTool", s.shapeTool},
              {"penTool", s.penTool},
              {"pathMode", s.pathMode},
              {"maskIndex", s.maskIndex ? Value(*s.maskIndex) : Value()},
              {"handleMode", s.handleMode},
              {"drawing", s.drawing},
              {"maskShape", s.maskShape},
              {"draftPath", s.draftPath},
              {"zoom", s.view.zoom},
              {"pan", Value::object({{"x", s.view.panX}, {"y", s.view.panY}})},
              {"fitted", s.view.fitted},
              {"snapEnabled", s.snapEnabled},
              {"anchorVisible", s.anchorVisible},
              {"stageBg", s.stageBg},
              {"tab", s.tab},
              {"notice", s.notice.toJson()},
              {"interactionNotice", s.interactionNotice.toJson()},
              {"interactionNoticeId", static_cast<double>(s.interactionNoticeId)},
              {"timelineZoom", s.timelineZoom},
              {"timelineScroll", s.timelineScroll},
              {"timelineExpansion", s.timelineExpansion},
              {"exporting", s.exporting},
              {"modalOpen", s.modalOpen},
              {"takenOver", s.takenOver},
              {"interaction", interactionName(s.interaction)},
              {"canUndo", !h.past.empty()},
              {"canRedo", !h.future.empty()},
              {"undoSteps", static_cast<double>(h.past.size())},
              {"redoSteps", static_cast<double>(h.future.size())},
              {"layerClipboard", static_cast<double>(in.layerClipboard.layers.size())},
              {"keyClipboard", static_cast<double>(in.keyClipboard.entries.size())},
              {"revision", static_cast<double>(in.revision())},
              {"contentRevision", static_cast<double>(in.contentRevision())},
          }));
        });

  query(r, "selection", "The selected layers, keys, shape items and path nodes.", field::object({}),
        "SelectionView", [](Instance& in, const Value&) {
          const EditorState& s = in.state;
          // There may be no primary layer; "selected" is then null rather than 0.
          auto p = in.primary();
          return Outcome::ok(
              Value::object({{"selected", p ? Value(static_cast<double>(*p)) : Value()},
                             {"selectedIds", idList(s.selectedIds)},
                             {"selectedKeys", keyRefsJson(s.selectedKeys)},
                             {"shapeGroup", s.shapeGroup},
                             {"shapePath", s.shapePath},
                             {"groupPath", idList(s.groupPath)},
                             {"selectedPoints", numbers(s.selectedPoints)},
                             {"pointIndex", static_cast<double>(s.pointIndex)}}));
        });

  query(
      r, "layers", "The layer list of the composition being edited, top first.", field::object({}),
      "LayerSummary[]",
      [](Instance& in, const Value&) {
        const Value& layers = in.layers();
        json::ArrayBuilder list(layers.size());
        std::size_t i = 0;
        // The postfix increment hands over the position of the current layer and then moves on, so
        // the first layer is summarised with index 0. Skipping a layer in this loop without
        // advancing i would shift the matte lookup of those after it.
        for (const Value& layer : layers.items()) list.push(layerSummary(in, layer, layers, i++));
        return Outcome::ok(list.build());
      },
      CommandKind::Scene);

  query(
      r, "layer",
      "One layer of the composition: its summary, its whole value and its timeline tracks.",
      field::object({{"id", field::layerId()}}),
      "{ summary: LayerSummary, layer: unknown, tracks: TrackRow[], scaleLinked: boolean }",
      [](Instance& in, const Value& input) {
        LayerId id = idOf(input["id"]);
        auto index = in.layerIndex(id);
        // An unknown id ends here with an error, before the optional index is used to reach into
        // the list.
        if (!index) return layerNotFound(id);
        const Value& layer = in.layers()[*index];
        // The summary is built by the same function as in "layers", so both queries describe a
        // layer alike.
        return Outcome::ok(Value::object({{"summary", layerSummary(in, layer, in.layers(), *index)},
                                          {"layer", layer},
                                          {"tracks", trackRows(layer)},
                                          {"scaleLinked", in.scaleLinked(id)}}));
      });

  query(
      r, "timelineRows", "Per layer of the composition: its tracks and their key times.",
      field::object({}), "{ id: number, tracks: TrackRow[] }[]",
      [](Instance& in, const Value&) {
        json::ArrayBuilder rows;
        // Every layer gets an entry, even one without tracks. Layers that lack an id all appear
        // under 0.
        for (const Value& layer : in.layers().items())
          rows.push(Value::object({{"id", static_cast<double>(model::layerIdOf(layer).value_or(0))},
                                   {"tracks", trackRows(layer)}}));
        return Outcome::ok(rows.build());
      },
      CommandKind::Scene);

  query(
      r, "scene", "The composition being edited as Lottie JSON for the renderer (once per change).",
      field::object({}), "string",
      [](Instance& in, const Value&) {
        // The scene needs an active document; without one the query fails instead of returning an
        // empty composition.
        if (!in.activeDocument()) return noDocument();
        // The view is serialised by a writer that belongs to the instance, and the result is
        // returned as text, not as a JSON value tree.
        return Outcome::okText(in.sceneText.write(in.view()));
      },
      CommandKind::Scene);
}

}  // namespace qm::core
