// Inspection and view tools: the editor summary, one layer's detail, path
// vertices, selection, timeline rows and zoom, the canvas tool, playback and
// capture, undo and redo. None of them edits the animation except
// edit_history, which steps through the editor's own history.
#include <algorithm>
#include <cmath>

#include "engine/agent/family.h"
#include "engine/agent/layer_detail.h"
#include "engine/agent/path_nodes.h"
#include "engine/core/instance.h"
#include "engine/model/json_access.h"
#include "engine/model/keyframes.h"
#include "engine/model/property_path.h"
#include "engine/model/tracks.h"

namespace qm::agent {

using namespace family;

namespace {

using Members = std::vector<json::Member>;

// Carries a helper's error over as the tool's own outcome, with its code and message unchanged.
ToolOutcome failed(const Error& e) { return toolError(e.code, e.message); }

// Ids go out as JSON numbers, which are doubles here and hold whole numbers exactly up to 2^53.
Value idsJson(const std::vector<model::LayerId>& ids) {
  json::ArrayBuilder b(ids.size());
  for (model::LayerId id : ids) b.push(Value(static_cast<double>(id)));
  return b.build();
}

// The ids of a list input, each once, in order; every one must name a layer.
std::optional<Error> existingIds(const Instance& in, const Value& list,
                                 std::vector<model::LayerId>& out) {
  // Stops at the first id that names no layer and may leave out partly filled, so callers return
  // the error without using the list. A list of 5, 3, 5 gives 5, 3.
  for (const Value& v : list.items()) {
    LayerLookup l = lookupLayer(in, v.as_number());
    // The lookup comes before the cast, so only a number that has already matched a layer is
    // turned into a LayerId.
    if (l.error) return l.error;
    model::LayerId id = static_cast<model::LayerId>(v.as_number());
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return std::nullopt;
}

// ---- get_editor_state

ToolOutcome editorState(Instance& in, const Value& input) {
  // Having no open project is a normal answer here, not an error: the caller gets a status of
  // "launcher" or "opening" and can ask again. The test has to come before resolveEditor and the
  // reads of the composition below.
  if (!in.workspaceReady || !in.activeDocument())
    return ToolOutcome::ok(
        Value::object({{"status", in.state.launcherShown ? "launcher" : "opening"}}));
  // Passes no input because this tool's schema is a plain object without the scope members that
  // the other tools here add through scoped().
  if (auto e = resolveEditor(in, nullptr, false)) return failed(*e);
  const Value& comp = in.view();
  const Value& layers = comp["layers"];
  // Only one page of layers is listed. layerCount still gives the full total, and nextLayerOffset
  // is the value to send back as layerOffset for the next page.
  Page p = page(layers.size(), input["layerOffset"].as_number(0));
  json::ArrayBuilder list(p.end - p.begin);
  for (std::size_t i = p.begin; i < p.end; ++i) list.push(layerSummary(layers[i]));
  const core::History& h = in.history();
  // Inside a nested composition the name is the last entry of the path. At the root it is the
  // document's own "nm", or an empty string when that is not a string.
  Value name = in.state.compPath.empty() ? (comp["nm"].is_string() ? comp["nm"] : Value(""))
                                         : Value(in.state.compPath.back());
  return ToolOutcome::ok(Value::object({
      {"status", "editor"},
      {"projectId", in.activeProjectId},
      {"compPath", compPathJson(in)},
      {"name", name},
      {"width", comp["w"]},
      {"height", comp["h"]},
      {"fps", comp["fr"]},
      {"inFrame", comp["ip"]},
      {"outFrame", comp["op"]},
      {"frame", in.frame()},
      {"playing", in.state.playing},
      {"previewReady", in.state.previewReady},
      {"timelineZoom", in.state.timelineZoom},
      {"activeTool", in.state.drawing ? std::string("pen") : in.state.tool},
      {"penTool", in.state.penTool},
      {"pathMode", in.state.pathMode},
      {"selectedLayerIds", idsJson(in.state.selectedIds)},
      {"canUndo", !h.past.empty()},
      {"canRedo", !h.future.empty()},
      {"layers", list.build()},
      {"layerCount", static_cast<double>(layers.size())},
      {"nextLayerOffset", p.next},
  }));
}

// ---- get_layer_detail and get_path_nodes

ToolOutcome layerDetailTool(Instance& in, const Value& input) {
  // The last argument is false in the tools that only read and true in those that change the
  // selection, view, playback or history. A new tool should follow the same split.
  if (auto e = resolveEditor(in, &input, false)) return failed(*e);
  double frame = 0;
  if (auto e = frameOf(in, input, frame)) return failed(*e);
  LayerLookup l = lookupLayer(in, input["layerId"].as_number());
  if (l.error) return failed(*l.error);
  // These values are matched by position and share one type, so a swapped pair would still
  // compile. Keep them in the order of the DetailOffsets fields. An offset left out starts its
  // list at 0.
  DetailOffsets o{input["keyframeOffset"].as_number(0), input["maskOffset"].as_number(0),
                  input["effectOffset"].as_number(0), input["trackOffset"].as_number(0),
                  input["appearanceOffset"].as_number(0)};
  Value detail = layerDetail(in, *l.layer, frame, o);
  // The members are copied into a vector because withScope takes a member list, not a finished
  // object.
  Members members;
  for (const json::Member& m : detail.members()) members.push_back(m);
  return ToolOutcome::ok(withScope(in, std::move(members)));
}

// Follows the same order as layerDetailTool: scope, frame, then layer, each returning its own
// error. The outcome of readPathNodes is passed on as it is, without a withScope call here.
ToolOutcome pathNodesTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, false)) return failed(*e);
  double frame = 0;
  if (auto e = frameOf(in, input, frame)) return failed(*e);
  LayerLookup l = lookupLayer(in, input["layerId"].as_number());
  if (l.error) return failed(*l.error);
  return readPathNodes(in, *l.layer, input, frame);
}

// ---- select_layers

ToolOutcome selectLayers(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  std::vector<model::LayerId> ids;
  // The whole list is checked before the selection is touched, so one unknown id leaves the old
  // selection in place. An empty list passes and clears it.
  if (auto e = existingIds(in, input["layerIds"], ids)) return failed(*e);
  in.setSelection(ids);
  return ToolOutcome::ok(
      withScope(in, {{Value("selectedLayerIds"), idsJson(in.state.selectedIds)}}));
}

// ---- set_timeline_view

const char* filterKey(std::string_view property) {
  // Maps the names agents use to the keys kept in timelineExpansion. The names must match the
  // choices listed in the set_timeline_view schema; a name missing here would be stored as an
  // empty filter.
  static const std::pair<std::string_view, const char*> keys[] = {
      {"anchor", "a"},  {"position", "p"},        {"scale", "s"},         {"rotation", "r"},
      {"opacity", "o"}, {"animated", "animated"}, {"effects", "effects"}, {"maskPath", "mask"}};
  for (const auto& [name, key] : keys)
    if (name == property) return key;
  return "";
}

// Works in three stages: check the combination of inputs, build the new rows and filters aside,
// then write them to the state. Each error return comes before the first write, so a refused call
// changes nothing.
ToolOutcome timelineView(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  const Value* props = input.find("properties");
  // Properties without a mode imply "filtered". An empty mode means that only the zoom is to
  // change.
  std::string mode(input["mode"].as_string(props ? "filtered" : ""));
  // Refuses filtered mode without properties, properties with another mode, and a call without a
  // mode that names layers or gives no zoom. So a zoom of 2 alone passes, layerIds alone fails,
  // and mode "all" with a zoom does both jobs.
  if ((mode == "filtered" && !props) || (props && mode != "filtered") ||
      (mode.empty() && (input.contains("layerIds") || !input.contains("zoom"))))
    return invalidInput("Supply a zoom factor or a row mode. Filtered mode requires properties.");
  std::vector<model::LayerId> rows;
  json::ArrayBuilder filters, names;
  if (!mode.empty()) {
    if (const Value* list = input.find("layerIds")) {
      if (auto e = existingIds(in, *list, rows)) return failed(*e);
    } else {
      // Without layerIds the current selection supplies the rows. The check below then covers both
      // sources.
      rows = in.state.selectedIds;
    }
    if (rows.empty())
      return invalidInput("Supply layerIds or select a layer before changing its timeline rows.");
    if (props) {
      // Repeated properties are dropped and the first order is kept. filters collects the short
      // keys for the state, while names collects the caller's own words for the answer, so the two
      // lists stay in step.
      std::vector<std::string_view> seen;
      for (const Value& p : props->items()) {
        if (std::find(seen.begin(), seen.end(), p.as_string()) != seen.end()) continue;
        seen.push_back(p.as_string());
        filters.push(Value(filterKey(p.as_string())));
        names.push(p);
      }
    }
  }
  Value filterList = filters.build();
  // Starts from the current map, so rows not named in this call keep their setting. A row has
  // three forms: no entry when collapsed, true for all tracks, or a list of filter keys.
  Value expansion = in.state.timelineExpansion;
  for (model::LayerId id : rows) {
    std::string key = core::idString(id);
    if (mode == "collapsed")
      expansion = expansion.erase(key);
    else if (mode == "all")
      expansion = expansion.set(key, true);
    else
      expansion = expansion.set(key, filterList);
  }
  // Falls back to the current zoom, so that a call without one compares equal below and writes the
  // same value.
  double zoom = input.contains("zoom") ? input["zoom"].as_number() : in.state.timelineZoom;
  // touch() is called only when something differs, so repeating a call does not signal a change.
  if (expansion != in.state.timelineExpansion || zoom != in.state.timelineZoom) {
    in.state.timelineExpansion = expansion;
    in.state.timelineZoom = zoom;
    in.touch();
  }
  Members out{{Value("zoom"), Value(in.state.timelineZoom)}};
  // The row members are left out of a zoom-only answer. For "all" and "collapsed" the properties
  // list is present but empty.
  if (!mode.empty()) {
    out.push_back({Value("layerIds"), idsJson(rows)});
    out.push_back({Value("mode"), Value(mode)});
    out.push_back({Value("properties"), names.build()});
  }
  return ToolOutcome::ok(withScope(in, std::move(out)));
}

// ---- set_pen_tool

ToolOutcome penTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  std::string mode(input["mode"].as_string());
  core::EditorState& s = in.state;
  // A prefix test: rfind from position 0 can match only at the start. "pen-add" counts as a pen
  // mode, "node" and "select" do not.
  bool pen = mode.rfind("pen-", 0) == 0;
  // A pen mode is stored in both tool and penTool, so both must already match for the call to
  // change nothing.
  bool changed = s.tool != mode || (pen && s.penTool != mode);
  if (changed) {
    // Leaving the pen for node or select discards the unfinished path. Moving between pen modes
    // keeps the drawing and its draft.
    if (s.drawing && !pen) {
      s.drawing = false;
      s.draftPath = Value();
    }
    if (pen) s.penTool = mode;
    s.tool = mode;
    // Path mode needs the node tool and exactly one selected layer. Choosing another tool turns it
    // off.
    s.pathMode = mode == "node" && s.selectedIds.size() == 1;
    in.touch();
  }
  // While a drawing is still in progress the answer says "pen", as get_editor_state does, rather
  // than the stored sub-tool.
  return ToolOutcome::ok(
      withScope(in, {{Value("activeTool"), Value(s.drawing ? std::string("pen") : s.tool)},
                     {Value("penTool"), Value(s.penTool)},
                     {Value("pathMode"), Value(s.pathMode)}}));
}

// ---- preview (the engine's part: checks, the target frame, playback)

std::optional<double> nearestKey(const Instance& in, const std::vector<model::LayerId>* only,
                                 double from, bool later) {
  // Stays empty when no key lies on the wanted side, which lets the caller choose its own
  // fallback.
  std::optional<double> best;
  // Goes through every key instead of stopping early, because the nearest one may be on any layer
  // or track. A null list means all layers count.
  for (const Value& layer : in.layers().items()) {
    model::LayerId id = model::layerIdOf(layer).value_or(0);
    if (only && std::find(only->begin(), only->end(), id) == only->end()) continue;
    for (const model::Track& t : model::trackList(layer)) {
      // Keys on tracks that are not visible in the timeline are skipped, so a jump lands only on a
      // key the user can see there.
      if (!trackVisible(in, layer, t.key)) continue;
      const Value* prop = model::propertyAt(layer, t.key);
      if (!prop || !model::isAnimated(*prop)) continue;
      for (const Value& k : model::keysOf(*prop).items()) {
        double time = model::keyTime(k);
        // Both comparisons with from are strict. With keys at 10, 20 and 30 and a start of 20,
        // later gives 30 and earlier gives 10; accepting the key at 20 would leave repeated jumps
        // stuck there.
        if (later ? time > from && (!best || time < *best) : time < from && (!best || time > *best))
          best = time;
      }
    }
  }
  return best;
}

// Checks the inputs, works out an absolute target frame for the action, then turns it into a
// playhead position and writes the state once at the end. Any error returns before that write. For
// a capture this part only places the playhead and stops playback.
ToolOutcome previewTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  std::string action(input["action"].as_string());
  const Value* frameIn = input.find("frame");
  // The schema leaves frame optional because other actions can do without it, so the need for it
  // in a seek is checked here.
  if (action == "seek" && !frameIn) return invalidInput("Seek requires an absolute frame.");
  if (frameIn)
    if (auto e = checkFrame(in, frameIn->as_number())) return failed(*e);
  if (input.contains("offset") && action != "step") return invalidInput("offset is only for step.");
  bool jump = action == "previousKeyframe" || action == "nextKeyframe" || action == "layerIn" ||
              action == "layerOut";
  if (input.contains("layerIds") && !jump)
    return invalidInput("layerIds are only for keyframe or layer boundary jumps.");

  const Value& comp = in.view();
  double ip = model::numberOr(comp["ip"], 0), op = model::numberOr(comp["op"], 0);
  // A given frame replaces the playhead as the starting point for steps and keyframe jumps. A step
  // of -5 from frame 40 aims at 35, wherever the playhead was.
  double start = frameIn ? frameIn->as_number() : in.frame();
  std::optional<double> target;
  bool navigation = true;
  if (action == "step") {
    if (!input.contains("offset")) return invalidInput("Step requires a signed frame offset.");
    target = start + input["offset"].as_number();
  } else if (action == "previousKeyframe" || action == "nextKeyframe") {
    std::vector<model::LayerId> ids;
    if (const Value* list = input.find("layerIds"))
      if (auto e = existingIds(in, *list, ids)) return failed(*e);
    bool later = action == "nextKeyframe";
    // Passes null when layerIds is absent, which searches all layers. Unlike the layer boundary
    // jumps, this does not fall back to the selection.
    auto key = nearestKey(in, input.contains("layerIds") ? &ids : nullptr, start, later);
    // The out point is exclusive. With ip 0 and op 90 the last frame is 89, and an op of 89.6
    // rounds to 90 and gives 89 too. The minimum of 1 makes an empty range end on ip instead of
    // before it.
    double last = ip + std::max(1.0, std::floor(op - ip + 0.5)) - 1;
    // With no further key in that direction, the jump goes to the end or the start of the
    // composition.
    target = key ? *key : later ? last : ip;
  } else if (action == "layerIn" || action == "layerOut") {
    std::vector<model::LayerId> ids;
    if (const Value* list = input.find("layerIds")) {
      if (auto e = existingIds(in, *list, ids)) return failed(*e);
    } else {
      ids = in.state.selectedIds;
    }
    if (ids.empty())
      return invalidInput("Select layers or supply layerIds to jump to a layer boundary.");
    for (model::LayerId id : ids) {
      const Value& l = *in.findLayer(id);
      // A layer's op is exclusive too, so its last frame is op - 1. A missing bound is taken from
      // the composition.
      double v =
          action == "layerIn" ? model::numberOr(l["ip"], ip) : model::numberOr(l["op"], op) - 1;
      // With several layers the earliest start or the latest end wins. Layers spanning 10 to 40
      // and 25 to 70 give 10 for layerIn and 69 for layerOut.
      if (!target || (action == "layerIn" ? v < *target : v > *target)) target = v;
    }
  } else if (action == "firstFrame") {
    target = ip;
  } else if (action == "lastFrame") {
    target = ip + in.duration() - 1;
  } else {
    // Play, pause, seek and capture end up here. Without a frame no target is set and the playhead
    // stays where it is.
    navigation = false;
    if (frameIn) target = frameIn->as_number();
  }

  core::EditorState& s = in.state;
  int playhead = s.playheadFrame;
  if (target) {
    // Targets are absolute, but playheadFrame counts from the composition's in point: with ip 10,
    // target 25 becomes 15. Halves round up. The clamp holds steps and layer bounds that run past
    // the composition to its first or last frame, and relies on a duration of at least 1.
    double relative = std::floor(*target - ip + 0.5);
    playhead = static_cast<int>(std::clamp(relative, 0.0, static_cast<double>(in.duration() - 1)));
  }
  bool playing = action == "play";
  (void)navigation;  // every action but play stops playback; all clamp to the playhead's range
  // Skips touch() when neither the playhead nor the playing flag changes. The answer then reads
  // in.frame(), which is absolute again, so it shows the clamped position and not the requested
  // one.
  if (playhead != s.playheadFrame || playing != s.playing) {
    s.playheadFrame = playhead;
    s.playing = playing;
    in.touch();
  }
  return ToolOutcome::ok(
      withScope(in, {{Value("frame"), Value(in.frame())}, {Value("playing"), Value(s.playing)}}));
}

// ---- edit_history

ToolOutcome editHistory(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  std::string action(input["action"].as_string());
  core::History& h = in.history();
  // The stack is checked first so that an empty history gives a coded error instead of a silent
  // success. Any action other than "undo" is taken as redo, which the schema's two choices allow.
  if ((action == "undo" ? h.past : h.future).empty())
    return toolError("HISTORY_EMPTY", "There is no edit to " + action + ".");
  if (action == "undo")
    in.undo();
  else
    in.redo();
  // Fetched again after the step, so both flags describe the new position in the history.
  const core::History& after = in.history();
  return ToolOutcome::ok(withScope(in, {{Value("canUndo"), Value(!after.past.empty())},
                                        {Value("canRedo"), Value(!after.future.empty())}}));
}

}  // namespace

// Appends the inspection tools in the order written. The get_ tools pass a final true to
// documentTool; those that change the view, the selection or the history leave it out.
void registerInspectionTools(ToolSet& tools) {
  tools.push_back(documentTool(
      "get_editor_state",
      "Read the current QuillMote workspace or open project, composition, playhead and layers. "
      "For animation tasks also read get_motion_design_skill. Work in the open project unless the "
      "user explicitly requests a new one. If the workspace is empty and the user wants a new "
      "animation, call new_animation once.",
      field::object(
          {{"layerOffset", opt(kind::offset("Offset from nextLayerOffset to read more layers."))}}),
      editorState, true));

  // Each kind of list has its own offset, so one can be paged without moving the others. The
  // exception is appearanceOffset, which moves shapeGroups, paints and shapeEffects together.
  tools.push_back(documentTool(
      "get_layer_detail",
      "Read layer properties, shape groups, paints, effects, tracks, keyframes, masks and track "
      "matte. Use returned IDs and paths to target edits.",
      scoped(
          {{"layerId", kind::layerId()},
           {"frame", opt(kind::frame())},
           {"keyframeOffset", opt(kind::offset("Offset into each property\u2019s keyframe list. "
                                               "At most 50 keys per property are returned."))},
           {"maskOffset",
            opt(kind::offset("Offset into the mask list. At most 50 masks are returned."))},
           {"effectOffset", opt(kind::offset("Offset into the editable effect list. At most 50 "
                                             "effects are returned."))},
           {"trackOffset",
            opt(kind::offset("Offset into timelineTracks. At most 50 tracks are returned."))},
           {"appearanceOffset", opt(kind::offset("Offset for shapeGroups, paints and shapeEffects. "
                                                 "At most 30 entries are returned per list."))}}),
      layerDetailTool, true));

  // The two offsets page different things: pathOffset the list of paths shown when none is chosen,
  // nodeOffset the vertices of the chosen one.
  tools.push_back(documentTool(
      "get_path_nodes",
      "Read a shape or mask path\u2019s vertices and handle offsets at an absolute frame. Use "
      "maskIndex for masks and coordinateSpace composition for canvas coordinates. On layers with "
      "multiple shape paths, omit shapePath to list them.",
      scoped({{"layerId", kind::layerId()},
              {"shapePath", opt(shapePath())},
              {"maskIndex", opt(maskIndex())},
              {"frame", opt(kind::frame())},
              {"coordinateSpace", opt(coordinateSpace())},
              {"pathOffset",
               opt(kind::offset("Offset into the list of shape paths. Returns up to 50 paths."))},
              {"nodeOffset",
               opt(whole("Offset into the selected path\u2019s vertices. Returns up to 50 nodes.",
                         0, 2000))}}),
      pathNodesTool, true));

  // The minimum length of 0 is what allows an empty array to clear the selection.
  tools.push_back(documentTool(
      "select_layers",
      "Select the given layers in the editor, updating the timeline, layer list and properties "
      "panel. Pass an empty array to clear the selection.",
      scoped({{"layerIds",
               field::array("Layer ids in selection order. The first is the primary layer.",
                            kind::layerId(), 0, 100)}}),
      selectLayers));

  // Properties must hold 1 to 8 entries, 8 being the number of filter names. A name added here
  // also needs an entry in filterKey and a higher limit.
  tools.push_back(documentTool(
      "set_timeline_view",
      "Expand selected or specified timeline rows, show specific properties, collapse rows, or "
      "change timeline zoom without editing the animation.",
      scoped({{"layerIds", opt(kind::layerIdList())},
              {"mode", opt(oneOf("Whether to show all tracks, collapse rows, or show selected "
                                 "property filters.",
                                 {"all", "collapsed", "filtered"}))},
              {"properties", opt(field::array("Property filters to show in filtered mode.",
                                              oneOf("Timeline property filter.",
                                                    {"anchor", "position", "scale", "rotation",
                                                     "opacity", "animated", "effects", "maskPath"}),
                                              1, 8))},
              {"zoom", opt(num("Timeline zoom factor. 1 fits the complete composition.", 1, 8))}}),
      timelineView));

  // The "pen-" at the start of a mode has meaning: penTool uses it to tell pen sub-tools from the
  // others.
  tools.push_back(documentTool(
      "set_pen_tool",
      "Select an anchor-editing tool on the canvas for the user: add, remove or convert anchors. "
      "Use node or select to leave the pen sub-tool. To edit programmatically, use the path tools.",
      scoped({{"mode", oneOf("Canvas tool to activate.",
                             {"pen-add", "pen-remove", "pen-convert", "node", "select"})}}),
      penTool));

  ToolDef preview = platformTool(
      "preview",
      "Play, pause, seek, navigate the timeline, or capture the real editor canvas. Keyframe jumps "
      "follow visible timeline tracks.",
      scoped({{"action", oneOf("Playback, frame navigation, or capture.",
                               {"play", "pause", "seek", "capture", "step", "previousKeyframe",
                                "nextKeyframe", "layerIn", "layerOut", "firstFrame", "lastFrame"})},
              {"frame", opt(kind::frame())},
              {"offset", opt(whole("Signed frame offset. A positive value moves later in time.",
                                   -1000000, 1000000))},
              {"layerIds", opt(kind::layerIdList())}}),
      previewTool);
  // Has to be set before the move below, and marks the result as one that may carry the captured
  // image.
  preview.imageResult = true;
  tools.push_back(std::move(preview));

  // The handler steps once per call, so going back several edits takes several calls, and canUndo
  // and canRedo tell the caller when to stop.
  tools.push_back(
      documentTool("edit_history",
                   "Undo or redo one edit in the current project using its normal editor history.",
                   scoped({{"action", oneOf("History action.", {"undo", "redo"})}}), editHistory));
}

}  // namespace qm::agent
