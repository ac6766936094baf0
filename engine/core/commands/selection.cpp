// Selection, playhead, navigation between compositions, and tool and view switches.
#include <algorithm>

#include "engine/core/commands/define.h"
#include "engine/model/geometry_selection.h"
#include "engine/model/mattes.h"

namespace qm::core {

namespace {

// Stores the text and calls touch only when it differs from the current one, so repeating a
// command with the same value causes no further change. It always reports success, which lets
// callers return its result directly or ignore it.
Outcome setString(Instance& in, std::string& target, const Value& v) {
  std::string next(v.as_string());
  if (target != next) {
    target = std::move(next);
    in.touch();
  }
  return Outcome::ok();
}

// The counterpart of setString for flags. The new value is passed by copy, so a caller may compute
// it from the target itself, as toggleAnchorVisible does.
Outcome setBool(Instance& in, bool& target, bool next) {
  if (target != next) {
    target = next;
    in.touch();
  }
  return Outcome::ok();
}

// These are the values chooseTool accepts. Its handler also reads meaning from the spelling: it
// tests for the prefixes "pen" and "pen-" and names the four shape tools one by one, so a tool
// added or renamed here needs a look there as well.
const std::vector<std::string> kTools = {"select",  "hand",       "node",       "text",   "rect",
                                         "ellipse", "polygon",    "star",       "pencil", "pen",
                                         "pen-add", "pen-remove", "pen-convert"};

// Shared by the two shape selection commands, so both accept the same paths: up to 64 levels, with
// each index from 0 to 100000.
FieldSpec indexPath() {
  return field::array("Index path of the item among nested groups.",
                      field::integer("Index.", 0, 100000), 0, 64);
}

}  // namespace

// The caller must have checked that the layer exists; "selectLayer" does so. The new list is
// worked out on a copy and handed over in one step. From [4, 7], an additive 7 gives [4] and an
// additive 9 gives [4, 7, 9], while a plain 7 gives [7]. Appending at the end leaves the first id,
// the primary layer, in place.
void selectLayerAction(Instance& in, LayerId id, bool additive) {
  std::vector<LayerId> ids = in.state.selectedIds;
  if (additive) {
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it != ids.end())
      ids.erase(it);
    else
      ids.push_back(id);
  } else {
    ids = {id};
  }
  in.setSelection(ids);
  // Reads the selection back from the state, not from the local list, so the test covers what was
  // really stored. When several layers have no common geometry at this frame the user gets a
  // warning, but the selection stays.
  if (in.state.selectedIds.size() > 1 &&
      !model::selectionGeometry(in.view(), in.state.selectedIds, in.frame()))
    in.warn("所选图层包含暂不支持画布变换的内容");
  // With the node tool active, a single selected layer goes straight into path editing. This line
  // only switches the mode on; it does not switch it off for other selections.
  if (in.state.tool == "node" && in.state.selectedIds.size() == 1) in.state.pathMode = true;
}

// The field specs describe the form of the input. Whether a layer id exists in the current
// composition is beyond them, so selectLayer, selectShapeGroup and selectShapePath look the layer
// up before they change anything.
void registerSelectionCommands(CommandRegistry& r) {
  action(r, "setSelection", "Selects these layers, the first as primary.",
         field::object({{"ids", field::layerIds()}}), "{}", [](Instance& in, const Value& input) {
           // The order of the ids is passed on unchanged, since the first one becomes the primary
           // layer.
           in.setSelection(idsOf(input["ids"]));
           return Outcome::ok();
         });
  action(r, "selectLayer", "Selects one layer, or toggles it in the selection when additive.",
         field::object({{"id", field::layerId()},
                        {"additive", field::optional(field::boolean("Toggle in the selection."))}}),
         "{}", [](Instance& in, const Value& input) {
           LayerId id = idOf(input["id"]);
           if (!in.findLayer(id)) return layerNotFound(id);
           // A missing "additive" counts as false, so by default the layer replaces the selection.
           selectLayerAction(in, id, input["additive"].as_bool(false));
           return Outcome::ok();
         });
  action(r, "selectAll", "Selects every layer of the composition.", field::object({}), "{}",
         [](Instance& in, const Value&) {
           std::vector<LayerId> ids;
           // Layers without an id cannot be selected and are skipped. The ids follow the layer
           // list, so the topmost layer that has an id becomes the primary one.
           for (const Value& l : in.layers().items())
             if (auto id = model::layerIdOf(l)) ids.push_back(*id);
           in.setSelection(ids);
           return Outcome::ok();
         });
  action(r, "selectMatteGroup",
         "Selects a matte group (a matted member first); additive toggles the group.",
         field::object({{"groupId", field::layerId("The group's smallest member id.")},
                        {"additive", field::optional(field::boolean("Toggle the group."))}}),
         "{}", [](Instance& in, const Value& input) {
           LayerId gid = idOf(input["groupId"]);
           for (const model::MatteGroup& g : model::matteGroups(in.layers())) {
             if (g.id != gid) continue;
             // Matted layers are collected first and the sources appended after them, so that a
             // matted layer becomes primary. A group with members 2, 5, 6 and source 5 gives [2,
             // 6, 5].
             std::vector<LayerId> members;
             for (LayerId m : g.members)
               if (std::find(g.sources.begin(), g.sources.end(), m) == g.sources.end())
                 members.push_back(m);
             for (LayerId m : g.sources) members.push_back(m);
             std::vector<LayerId> ids = members;
             if (input["additive"].as_bool(false)) {
               ids = in.state.selectedIds;
               // The additive toggle treats the group as a unit: it is removed only if all its
               // members are selected, otherwise the missing ones are added. With [9, 2] selected
               // and the group [2, 6, 5], the first toggle gives [9, 2, 6, 5] and the second gives
               // [9].
               bool all = std::all_of(members.begin(), members.end(), [&](LayerId m) {
                 return std::find(ids.begin(), ids.end(), m) != ids.end();
               });
               if (all)
                 std::erase_if(ids, [&](LayerId m) {
                   // The test searches the member list, not ids, because ids is being rearranged
                   // while erase_if runs.
                   return std::find(members.begin(), members.end(), m) != members.end();
                 });
               else
                 for (LayerId m : members)
                   if (std::find(ids.begin(), ids.end(), m) == ids.end()) ids.push_back(m);
             }
             in.setSelection(ids);
             return Outcome::ok();
           }
           // Reached when no group matches, which includes a composition without mattes; the
           // selection is then unchanged.
           return Outcome::fail(kNotFound, "No matte group has this id.", "input.groupId");
         });
  action(r, "selectShapeGroup", "Selects a nested group inside a shape layer.",
         field::object({{"layerId", field::layerId()}, {"path", indexPath()}}), "{}",
         [](Instance& in, const Value& input) {
           LayerId id = idOf(input["layerId"]);
           if (!in.findLayer(id)) return layerNotFound(id);
           in.setSelection({id});
           // Written after setSelection, so this value stands whatever the selection change does
           // to the field. The layer id is kept beside the path because the indexes mean something
           // only within that layer: [0, 2] is item 2 inside item 0.
           in.state.shapeGroup =
               Value::object({{"layerId", input["layerId"]}, {"path", input["path"]}});
           return Outcome::ok();
         });
  action(r, "selectShapePath", "Selects a path item inside nested groups for node editing.",
         field::object({{"layerId", field::layerId()}, {"path", indexPath()}}), "{}",
         [](Instance& in, const Value& input) {
           LayerId id = idOf(input["layerId"]);
           if (!in.findLayer(id)) return layerNotFound(id);
           in.setSelection({id});
           // As with the shape group, the path is stored after the selection has been set.
           in.state.shapePath =
               Value::object({{"layerId", input["layerId"]}, {"path", input["path"]}});
           // Path editing is switched on whatever tool is active, unlike in selectLayerAction,
           // which requires the node tool.
           in.state.pathMode = true;
           return Outcome::ok();
         });
  action(r, "setFrame", "Moves the playhead to a relative frame.",
         field::object({{"frame", field::integer("Frame relative to the composition's in point.",
                                                 -9007199254740991.0, 9007199254740991.0)}}),
         "{}", [](Instance& in, const Value& input) {
           // The inner clamp brings the number into the range of int before the cast, since
           // converting a larger double is undefined. The outer clamp then keeps it inside the
           // composition, which requires a duration of at least 1. With a duration of 100, an
           // input of 5000000000 becomes 1000000000 and then 99, and -5 becomes 0.
           int f = std::clamp(static_cast<int>(std::clamp(input["frame"].as_number(), -1e9, 1e9)),
                              0, in.duration() - 1);
           if (f != in.state.playheadFrame) {
             in.state.playheadFrame = f;
             in.touch();
           }
           return Outcome::ok();
         });
  action(
      r, "seekTimelineFrame", "Stops playback and moves the playhead (clamped to the composition).",
      field::object(
          {{"frame", field::number("Relative frame.", -9007199254740991.0, 9007199254740991.0)}}),
      "{}", [](Instance& in, const Value& input) {
        // Fractions are accepted here and rounded to the nearest frame, so 12.6 goes to 13; the
        // cast alone would cut it to 12. The two clamps work as in setFrame.
        int f = std::clamp(
            static_cast<int>(std::round(std::clamp(input["frame"].as_number(), -1e9, 1e9))), 0,
            in.duration() - 1);
        // Playback counts as a change of its own: seeking to the current frame while playing must
        // still stop it and be announced.
        if (f != in.state.playheadFrame || in.state.playing) {
          in.state.playheadFrame = f;
          in.state.playing = false;
          in.touch();
        }
        return Outcome::ok();
      });
  action(r, "setPlaying", "Starts or stops playback (the page advances the playhead).",
         field::object({{"playing", field::boolean("Playing.")}}), "{}",
         [](Instance& in, const Value& input) {
           return setBool(in, in.state.playing, input["playing"].as_bool());
         });
  action(r, "exitComp", "Leaves the entered composition for its parent.", field::object({}), "{}",
         [](Instance& in, const Value&) {
           // At the root there is no parent to return to, so the command succeeds without a
           // notice.
           if (in.state.compPath.empty()) return Outcome::ok();
           CompositionPath path = in.state.compPath;
           path.pop_back();
           in.setCompPath(path);
           // The path has already been shortened, so its last id names the composition arrived at.
           // Leaving "b" in ["a", "b"] reports "a", and leaving "a" after that reports the scene.
           if (path.empty())
             in.setNotice("已返回场景");
           else
             in.setNotice("已返回合成 {0}", {path.back()});
           return Outcome::ok();
         });
  action(r, "goToComp", "Truncates the composition path to a depth (0 is the root).",
         field::object({{"depth", field::integer("Depth.", 0, 64)}}), "{}",
         [](Instance& in, const Value& input) {
           std::size_t depth = static_cast<std::size_t>(input["depth"].as_number());
           // The command can only shorten the path. With two entries, depth 2 or more changes
           // nothing, depth 1 keeps the first entry and depth 0 returns to the root. This check
           // also keeps the iterator below within the vector.
           if (depth >= in.state.compPath.size()) return Outcome::ok();
           CompositionPath path(in.state.compPath.begin(),
                                in.state.compPath.begin() + static_cast<long>(depth));
           in.setCompPath(path);
           return Outcome::ok();
         });
  action(r, "setSelectedKeys", "Sets the timeline key selection (the last is the selected key).",
         field::object({{"keys", keyRefsSpec()}}), "{}", [](Instance& in, const Value& input) {
           // The whole key selection is replaced, and touch is called without comparing the old
           // and new lists.
           in.state.selectedKeys = keyRefsOf(input["keys"]);
           in.touch();
           return Outcome::ok();
         });
  action(r, "chooseTool", "Switches the canvas tool.",
         field::object({{"tool", field::enumeration("Tool.", kTools)}}), "{}",
         [](Instance& in, const Value& input) {
           std::string tool(input["tool"].as_string());
           // Plain "pen" stands for the pen variant used last, or "pen-add" if none has been
           // recorded. It has to be resolved before the comparison below, so that choosing the pen
           // while its variant is already active changes nothing.
           if (tool == "pen") tool = in.state.penTool == "pen" ? "pen-add" : in.state.penTool;
           if (tool == in.state.tool) return Outcome::ok();
           // An unfinished draft survives a switch between tools whose names start with "pen",
           // which includes "pencil". Any other tool ends the drawing and drops the draft path.
           if (in.state.drawing && tool.rfind("pen", 0) != 0) {
             in.state.drawing = false;
             in.state.draftPath = Value();
           }
           in.state.tool = tool;
           // The last shape tool is remembered separately, so it is still known after another tool
           // has been chosen.
           if (tool == "rect" || tool == "ellipse" || tool == "polygon" || tool == "star")
             in.state.shapeTool = tool;
           // The hyphen matters: it keeps "pencil" from being recorded as a pen variant.
           if (tool.rfind("pen-", 0) == 0) in.state.penTool = tool;
           // Assigned in both directions, so leaving the node tool ends path editing, as does
           // choosing it with no layer or several layers selected.
           in.state.pathMode = tool == "node" && in.state.selectedIds.size() == 1;
           in.touch();
           return Outcome::ok();
         });
  action(r, "setHandleMode", "How dragging one bezier handle moves the other.",
         field::object(
             {{"mode", field::enumeration("Mode.", {"independent", "mirrored", "aligned"})}}),
         "{}", [](Instance& in, const Value& input) {
           return setString(in, in.state.handleMode, input["mode"]);
         });
  action(r, "setMaskIndex", "The mask whose path is node-edited, or none.",
         field::object({{"index", field::optional(field::integer("Mask index.", 0, 100000))}}),
         "{}", [](Instance& in, const Value& input) {
           std::optional<int> next;
           // An omitted index means no mask. Testing for the field instead of reading a default
           // keeps that case apart from index 0.
           if (input.contains("index")) next = static_cast<int>(input["index"].as_number());
           if (next != in.state.maskIndex) {
             in.state.maskIndex = next;
             in.touch();
           }
           return Outcome::ok();
         });
  action(r, "setSnapEnabled", "Snapping during moves.",
         field::object({{"enabled", field::boolean("On.")}}), "{}",
         [](Instance& in, const Value& input) {
           return setBool(in, in.state.snapEnabled, input["enabled"].as_bool());
         });
  action(r, "toggleAnchorVisible", "Shows or hides the anchor point.", field::object({}), "{}",
         [](Instance& in, const Value&) {
           return setBool(in, in.state.anchorVisible, !in.state.anchorVisible);
         });
  action(r, "setStageBg", "The canvas surround, stored on the active document.",
         field::object(
             {{"value", field::enumeration("Surround.", {"paper", "white", "dark", "checker"})}}),
         "{}", [](Instance& in, const Value& input) {
           // The surround is held twice, on the document and in the editor state, and each copy is
           // compared on its own. The document revision rises only when the document's copy
           // changes; without an active document only the editor state is updated.
           Document* d = in.activeDocument();
           if (d && d->stageBg != input["value"]) {
             d->stageBg = input["value"];
             ++d->revision;
           }
           return setString(in, in.state.stageBg, input["value"]);
         });
  action(
      r, "setTab", "The property panel tab.", field::object({{"tab", field::string("Tab.", 64)}}),
      "{}",
      [](Instance& in, const Value& input) { return setString(in, in.state.tab, input["tab"]); });
  action(r, "setView", "The canvas zoom (percent) and pan; `fitted` follows the window.",
         field::object({{"zoom", field::number("Zoom percent.", 1, 100000)},
                        {"panX", field::number("Pan x.", -1e9, 1e9)},
                        {"panY", field::number("Pan y.", -1e9, 1e9)},
                        {"fitted", field::boolean("Fitted to the window.")}}),
         "{}", [](Instance& in, const Value& input) {
           CanvasView next{input["zoom"].as_number(), input["panX"].as_number(),
                           input["panY"].as_number(), input["fitted"].as_bool()};
           CanvasView& v = in.state.view;
           // The four values are compared exactly and replaced together, so a combined zoom and
           // pan leads to a single touch, and sending the same view again leads to none.
           if (v.zoom != next.zoom || v.panX != next.panX || v.panY != next.panY ||
               v.fitted != next.fitted) {
             v = next;
             in.touch();
           }
           return Outcome::ok();
         });
  action(r, "setTimelineView", "Timeline zoom (1 to 8) and scroll.",
         field::object({{"zoom", field::number("Zoom.", 1, 8)},
                        {"scroll", field::number("Scroll.", 0, 1e9)}}),
         "{}", [](Instance& in, const Value& input) {
           double z = input["zoom"].as_number(), s = input["scroll"].as_number();
           // Zoom and scroll are stored together, so a zoom that also shifts the scroll position
           // is announced once.
           if (z != in.state.timelineZoom || s != in.state.timelineScroll) {
             in.state.timelineZoom = z;
             in.state.timelineScroll = s;
             in.touch();
           }
           return Outcome::ok();
         });
  action(r, "setEditorFlags",
         "Page-owned conditions the engine must know: a modal dialog, another surface in control, "
         "a running export, the launcher shown, the renderer loaded.",
         field::object(
             {{"modalOpen", field::optional(field::boolean("A modal dialog is open."))},
              {"takenOver", field::optional(field::boolean("Another surface drives the editor."))},
              {"exporting",
               field::optional(field::text("The running export's format, or empty.", 32))},
              {"launcherShown",
               field::optional(field::boolean("The project launcher is the visible view."))},
              {"previewReady", field::optional(field::boolean("The stage renderer has loaded."))},
              {"cloudSaving",
               field::optional(field::boolean("A cloud save of the workspace is running."))}}),
         "{}", [](Instance& in, const Value& input) {
           // An omitted flag keeps its value, so the page can send only what changed:
           // {"modalOpen": false} clears that flag and leaves the other five alone. The helpers
           // call touch for each flag that differs, and their results can be dropped because they
           // always report success.
           if (input.contains("modalOpen"))
             setBool(in, in.state.modalOpen, input["modalOpen"].as_bool());
           if (input.contains("takenOver"))
             setBool(in, in.state.takenOver, input["takenOver"].as_bool());
           // The only text among the flags: it holds the format of the running export, and sending
           // it empty marks that none is running.
           if (input.contains("exporting")) setString(in, in.state.exporting, input["exporting"]);
           if (input.contains("launcherShown"))
             setBool(in, in.state.launcherShown, input["launcherShown"].as_bool());
           if (input.contains("previewReady"))
             setBool(in, in.state.previewReady, input["previewReady"].as_bool());
           if (input.contains("cloudSaving"))
             setBool(in, in.state.cloudSaving, input["cloudSaving"].as_bool());
           return Outcome::ok();
         });
  action(
      r, "setNotice", "Shows a status text (a catalogue key with its values).",
      field::object(
          {{"key", field::text("Catalogue key.", 1024)},
           {"args", field::optional(field::array("Values.", field::text("Value.", 4096), 0, 16))}}),
      "{}", [](Instance& in, const Value& input) {
        std::vector<std::string> args;
        // The values keep their order, because the placeholders in the text refer to them by
        // position, with {0} for the first.
        for (const Value& a : input["args"].items()) args.emplace_back(a.as_string());
        in.setNotice(std::string(input["key"].as_string()), std::move(args));
        return Outcome::ok();
      });
}

}  // namespace qm::core
