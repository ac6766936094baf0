// Layer actions: generic edits of one layer, naming, visibility and lock,
// parenting, order, time ranges, delete, duplicate, copy and paste.
#include "engine/core/actions/layer_copy.h"
#include "engine/core/actions/layer_switches.h"
#include "engine/core/actions/layer_tree.h"
#include "engine/core/commands/define.h"

namespace qm::core {

namespace {

// One edit of a layer: a value written at a path inside it, or the member removed.
FieldSpec layerEditSpec() {
  // The path needs at least one step, which changeLayer relies on when it looks at the first one.
  // "value" is optional in a meaningful way: leaving it out removes the member, while an explicit
  // null is a value to write.
  return field::object(
      {{"path", field::array("Keys and indices from the layer down.",
                             field::anyValue("A key (string) or an index (number)."), 1, 64)},
       {"value",
        field::optional(field::anyValue("The value to write; absent removes the member."))}});
}

// Turns a JSON list into a typed path: ["ks", "p", "k", 0] becomes three keys and an index. One
// unusable step, such as -1, 1.5 or true, makes the whole result empty, so a caller never gets a
// shortened path that would point at some other member.
std::optional<Value::Path> pathOf(const Value& list) {
  Value::Path path;
  for (const Value& step : list.items()) {
    // The sign is tested before the cast, since a negative double has no defined conversion to
    // size_t.
    if (step.is_string())
      path.emplace_back(std::string(step.as_string()));
    else if (step.is_integer() && step.as_number() >= 0)
      path.emplace_back(static_cast<std::size_t>(step.as_number()));
    else
      return std::nullopt;
  }
  return path;
}

// The marker type the page puts on the system clipboard after a layer copy, so
// that a later paste carries no stale text or image and reaches the layer clipboard.
constexpr const char* kClipboardMarker = "application/x-quillmote";

// Gives deleteLayers and deleteLayer the same answer shape: the ids that the deletion reports,
// which can be more than those asked for because descendants go too.
Outcome deleted(const std::vector<LayerId>& ids) {
  return Outcome::ok(Value::object({{"ids", idList(ids)}}));
}

// Shared end of copyLayer and cutLayer. Both look the layer up first, so this takes the id as
// known. "ids" lists what was copied; "deleted" is present only for a cut.
Outcome copied(Instance& in, LayerId id, bool cut) {
  Value out = Value::object({{"ids", idList(copyLayersToClipboard(in, {id}).ids)},
                             {"clipboardMarker", kClipboardMarker}});
  // The deletion has to follow the copy above: once the layer is gone there is nothing left to put
  // on the clipboard.
  if (cut) out = out.set("deleted", idList(deleteLayers(in, {id})));
  return Outcome::ok(out);
}

// Describes one range for both time range actions. The single action takes these fields as its
// whole input, while the plural one uses them for each list element.
FieldSpec timeRangeFields(bool withMergeKey) {
  std::vector<std::pair<std::string, FieldSpec>> fields{
      {"id", field::layerId()},
      {"ip", field::frame("The in point (absolute frame).")},
      {"op", field::frame("The out point (absolute frame), after the in point.")},
      {"move", field::optional(field::boolean(
                   "Shift the layer's keys with it (a move); otherwise only trim."))}};
  // Only the single form carries the key here; in the plural form one key stands beside the list
  // and covers the whole call.
  if (withMergeKey) fields.emplace_back("mergeKey", field::mergeKey());
  return field::object(std::move(fields));
}

// Checks every range before anything changes: a bad one rejects the whole call.
std::optional<Outcome> readRanges(Instance& in, const Value& list, const std::string& at,
                                  bool single, std::vector<TimeRange>& out) {
  // Counts elements for the error text only. With at = "input.ranges" the third element is
  // reported as "input.ranges[2].ip"; with `single` the index is dropped and it reads "input.ip".
  std::size_t i = 0;
  for (const Value& r : list.items()) {
    std::string field = single ? at : at + "[" + std::to_string(i) + "]";
    // An absent "move" reads as false, which means a trim that leaves the keys where they are.
    TimeRange range{idOf(r["id"]), r["ip"].as_number(), r["op"].as_number(),
                    r["move"].as_bool(false)};
    // Returns at the first bad range with `out` possibly half filled, so callers must return the
    // error and not use the ranges.
    if (!in.findLayer(range.id)) return layerNotFound(range.id);
    // A range needs at least some length, so 10 to 10 is refused like 10 to 5. Written as a
    // negated "less than", the test also refuses NaN.
    if (!(range.ip < range.op))
      return Outcome::fail(kInvalidInput, field + ".ip must be less than its op.", field + ".ip");
    out.push_back(range);
    ++i;
  }
  // An empty optional means that every range passed and `out` holds them in input order.
  return std::nullopt;
}

}  // namespace

// Handlers check input and shape the answer, and leave the edit itself to the functions of the
// actions headers or to in.changeLayer. Several look the layer up first to answer layerNotFound;
// setLayerSwitches, setLayerParent and moveLayerTo hand the id straight on and return the Outcome
// they get back.
void registerLayerCommands(CommandRegistry& r) {
  action(r, "changeLayer",
         "Writes or removes values inside one layer, as one undo step (merged by key).",
         field::object(
             {{"id", field::layerId()},
              {"edits", field::array("The edits, applied in order.", layerEditSpec(), 1, 1000)},
              {"mergeKey", field::mergeKey()}}),
         "{}", [](Instance& in, const Value& input) {
           LayerId id = idOf(input["id"]);
           if (!in.findLayer(id)) return layerNotFound(id);
           // All paths are parsed into this list before the layer is touched, so a bad path in the
           // last edit leaves the earlier ones unapplied as well.
           std::vector<std::pair<Value::Path, std::optional<Value>>> edits;
           std::size_t i = 0;
           for (const Value& e : input["edits"].items()) {
             auto path = pathOf(e["path"]);
             if (!path)
               return Outcome::fail(kInvalidInput,
                                    "input.edits[" + std::to_string(i) +
                                        "].path must hold keys and non-negative indices.",
                                    "input.edits[" + std::to_string(i) + "].path");
             // front() is valid because the schema asks for at least one step. Only the first key
             // is tested: "ind" directly on the layer is its id, which other layers can refer to,
             // whereas an "ind" deeper inside is ordinary data and may be edited.
             if (path->front().is_key() && path->front().key() == "ind")
               return Outcome::fail(kInvalidInput, "A layer's id cannot be changed this way.",
                                    "input.edits");
             // Tests for presence and not for null, so {"value": null} writes a null and only a
             // missing "value" becomes nullopt, the sign for removal below.
             edits.emplace_back(std::move(*path), e.contains("value")
                                                      ? std::optional<Value>(e["value"])
                                                      : std::nullopt);
             ++i;
           }
           in.changeLayer(id,
                          [&](const Value& layer) -> std::optional<Value> {
                            // Works on a copy that each edit replaces with its own result, so a
                            // later path is resolved against what the earlier edits left. The
                            // order of the edits therefore matters when their paths overlap.
                            Value next = layer;
                            for (const auto& [path, value] : edits)
                              next = value ? next.set_in(path, *value) : next.erase_in(path);
                            return next;
                          },
                          {mergeKeyOf(input)});
           return Outcome::ok();
         });

  action(r, "deleteLayers", "Deletes the layers with their descendants; ids not here are ignored.",
         field::object({{"ids", field::layerIds()}}), "{ ids: number[] }",
         [](Instance& in, const Value& input) {
           // No lookup here, unlike deleteLayer: with a list, ids that name no layer are passed
           // over and the answer tells what was removed.
           return deleted(deleteLayers(in, idsOf(input["ids"])));
         });
  action(r, "deleteLayer", "Deletes one layer with its descendants.",
         field::object({{"id", field::layerId()}}), "{ ids: number[] }",
         [](Instance& in, const Value& input) {
           LayerId id = idOf(input["id"]);
           // With a single id an unknown layer is an error, not an empty success.
           if (!in.findLayer(id)) return layerNotFound(id);
           return deleted(deleteLayers(in, {id}));
         });
  action(r, "deleteSelected",
         "Deletes the selected nested shape group if there is one, else the selected layers.",
         field::object({}), "{ ids: number[], shapeGroup: boolean }",
         [](Instance& in, const Value&) {
           // A selected shape group takes precedence, and the layer selection is then not deleted
           // even if there is one. "ids" stays empty in this case, and "shapeGroup" says whether
           // the group was really removed.
           if (in.state.shapeGroup.is_object()) {
             bool removed = deleteSelectedShapeGroup(in);
             return Outcome::ok(Value::object({{"ids", Value::array()}, {"shapeGroup", removed}}));
           }
           std::vector<LayerId> ids = deleteLayers(in, in.state.selectedIds);
           return Outcome::ok(Value::object({{"ids", idList(ids)}, {"shapeGroup", false}}));
         });
  action(r, "duplicateLayer", "Duplicates a layer with its descendants; answers the top copy.",
         field::object({{"id", field::layerId()}}), "{ id: number | null }",
         [](Instance& in, const Value& input) {
           LayerId id = idOf(input["id"]);
           if (!in.findLayer(id)) return layerNotFound(id);
           // The result can be empty even though the layer exists; that is answered as a success
           // with a null id, so callers must check the id before selecting the copy.
           auto copy = duplicateLayer(in, id);
           return Outcome::ok(
               Value::object({{"id", copy ? Value(static_cast<double>(copy->id)) : Value()}}));
         });
  action(r, "copyLayersToClipboard",
         "Copies the layers with their descendants and the assets they need to the layer "
         "clipboard.",
         field::object({{"ids", field::layerIds()}}), "{ ids: number[] }",
         [](Instance& in, const Value& input) {
           // Answers the ids that the clipboard ended up with, not the ids asked for; descendants
           // are part of the copy. No marker is given here, unlike copyLayer and cutLayer.
           return Outcome::ok(Value::object(
               {{"ids", idList(copyLayersToClipboard(in, idsOf(input["ids"])).ids)}}));
         });
  action(r, "copyLayer",
         "Copies one layer; `clipboardMarker` is the type the page puts on the system clipboard.",
         field::object({{"id", field::layerId()}}), "{ ids: number[], clipboardMarker: string }",
         [](Instance& in, const Value& input) {
           LayerId id = idOf(input["id"]);
           if (!in.findLayer(id)) return layerNotFound(id);
           // false keeps the layer, so the answer has no "deleted" member.
           return copied(in, id, false);
         });
  action(r, "cutLayer",
         "Copies one layer and deletes it; `clipboardMarker` is the type the page puts on the "
         "system clipboard.",
         field::object({{"id", field::layerId()}}),
         "{ ids: number[], deleted: number[], clipboardMarker: string }",
         [](Instance& in, const Value& input) {
           LayerId id = idOf(input["id"]);
           if (!in.findLayer(id)) return layerNotFound(id);
           // true adds the deletion and reports its ids as "deleted", apart from the copied "ids".
           return copied(in, id, true);
         });
  action(r, "pasteLayer",
         "Pastes the layer clipboard on top; empty when there is nothing to paste here.",
         field::object({{"sameDocumentOnly", field::optional(field::boolean(
                                                 "Paste only layers copied in this document."))}}),
         "{ ids: number[] }", [](Instance& in, const Value& input) {
           // Pasting needs a document to paste into, so having none open is an error, while an
           // unusable clipboard gives an empty list.
           if (!in.activeDocument()) return noDocument();
           return Outcome::ok(Value::object(
               {{"ids", idList(pasteLayers(in, input["sameDocumentOnly"].as_bool(false)))}}));
         });
  action(r, "renameLayer", "Sets a layer's name.",
         field::object({{"id", field::layerId()},
                        {"name", field::text("The new name.", 4096)},
                        {"mergeKey", field::mergeKey()}}),
         "{}", [](Instance& in, const Value& input) {
           LayerId id = idOf(input["id"]);
           if (!in.findLayer(id)) return layerNotFound(id);
           // Replaces only "nm" and hands on the caller's merge key, so that the edits of one
           // typing session can fall into one undo step.
           in.changeLayer(id, [&](const Value& layer) { return layer.set("nm", input["name"]); },
                          {mergeKeyOf(input)});
           return Outcome::ok();
         });
  action(
      r, "setLayerSwitches",
      "Shows or hides (a null layer with its descendants) and locks or unlocks a layer.",
      field::object({{"id", field::layerId()},
                     {"visible", field::optional(field::boolean("Shown."))},
                     {"locked", field::optional(field::boolean("Locked."))},
                     {"record", field::optional(field::boolean(
                                    "Record an undo step (default); false changes without one."))},
                     {"mergeKey", field::mergeKey()}}),
      "{ ok: boolean }", [](Instance& in, const Value& input) {
        // Both switches start unset. Only those present in the input are filled in, so {"visible":
        // false} hides the layer and says nothing about its lock; reading a missing field as false
        // would unlock it by accident.
        Switches s;
        if (input.contains("visible")) s.visible = input["visible"].as_bool();
        if (input.contains("locked")) s.locked = input["locked"].as_bool();
        // Absent "record" means true, so a caller has to ask explicitly for a change without an
        // undo step.
        return setLayerSwitches(in, idOf(input["id"]), s, input["record"].as_bool(true),
                                mergeKeyOf(input));
      });
  action(r, "toggleLayerVisibility", "Shows a hidden layer or hides a shown one.",
         field::object({{"id", field::layerId()}}), "{ ok: boolean }",
         [](Instance& in, const Value& input) {
           LayerId id = idOf(input["id"]);
           const Value* layer = in.findLayer(id);
           if (!layer) return layerNotFound(id);
           Switches s;
           // "hd" is the hidden flag, so its current state is already the wanted new visibility
           // and needs no negation: hidden (true) gives visible = true, shown (false) gives
           // visible = false.
           s.visible = model::truthy((*layer)["hd"]);
           // The merge key names the layer, for example "vis:7", so toggles of one layer share a
           // key and those of another layer do not.
           return setLayerSwitches(in, id, s, true, "vis:" + idString(id));
         });
  action(r, "toggleLayerLock", "Locks an unlocked layer or unlocks a locked one.",
         field::object({{"id", field::layerId()}}), "{ ok: boolean }",
         [](Instance& in, const Value& input) {
           LayerId id = idOf(input["id"]);
           const Value* layer = in.findLayer(id);
           if (!layer) return layerNotFound(id);
           Switches s;
           // Negated, unlike the visibility toggle, because "locked" and the switch have the same
           // sense. No merge key is passed for it either.
           s.locked = !model::truthy((*layer)["locked"]);
           return setLayerSwitches(in, id, s, true);
         });
  action(r, "setLayerParent",
         "Parents a layer to another (none removes the parent); transforms are not compensated.",
         field::object({{"id", field::layerId()},
                        {"parent", field::optional(field::layerId("The new parent."))}}),
         "{ ok: boolean, reason?: string }", [](Instance& in, const Value& input) {
           // Stays empty when "parent" is absent, and that emptiness is the request to remove the
           // parent; it is not an error or "leave as it is".
           std::optional<LayerId> parent;
           if (input.contains("parent")) parent = idOf(input["parent"]);
           return setLayerParent(in, idOf(input["id"]), parent);
         });
  action(r, "moveLayer", "Moves a layer with its descendants among its siblings (-1 up, +1 down).",
         field::object({{"id", field::layerId()},
                        {"step", field::integer("Siblings to move by; negative moves up.", -100000,
                                                100000)}}),
         "{ ok: boolean }", [](Instance& in, const Value& input) {
           LayerId id = idOf(input["id"]);
           if (!in.findLayer(id)) return layerNotFound(id);
           // The schema limits the step to 100000 either way, so the cast to int cannot overflow.
           // A move that does not happen is answered with ok = false, not as a failure.
           bool moved = moveLayer(in, id, static_cast<int>(input["step"].as_number()));
           return Outcome::ok(Value::object({{"ok", moved}}));
         });
  action(r, "moveLayerTo",
         "Moves a layer with its descendants before or after another layer, or into a null "
         "layer.",
         field::object(
             {{"id", field::layerId()},
              {"target", field::layerId("The layer to move next to or into.")},
              {"placement", field::enumeration("Where.", {"before", "after", "into"})},
              {"record", field::optional(field::boolean(
                             "Record an undo step (default); false changes without one."))}}),
         "{ ok: boolean, reason?: string }", [](Instance& in, const Value& input) {
           // Views the text inside `input`, which outlives this handler's use of it.
           std::string_view p = input["placement"].as_string();
           // The enumeration admits three words, so whatever is neither "into" nor "before" is
           // "after". A new placement word would need its own branch here, or it would silently
           // act as After.
           Placement placement = p == "into"     ? Placement::Into
                                 : p == "before" ? Placement::Before
                                                 : Placement::After;
           return moveLayerTo(in, idOf(input["id"]), idOf(input["target"]), placement,
                              input["record"].as_bool(true));
         });
  action(r, "setLayerTimeRange",
         "Sets a layer's in and out points; `move` shifts its keys with it, else it trims.",
         timeRangeFields(true), "{ ids: number[] }", [](Instance& in, const Value& input) {
           std::vector<TimeRange> ranges;
           // The input itself has the shape of one range, so it is wrapped in a one-element array
           // to pass through the same checks as the plural action.
           if (auto bad = readRanges(in, Value::array({input}), "input", true, ranges)) return *bad;
           return setLayerTimeRanges(in, ranges, mergeKeyOf(input));
         });
  action(r, "setLayerTimeRanges",
         "Sets the in and out points of several layers in one undo step (locked layers are "
         "skipped).",
         field::object({{"ranges", field::array("The ranges.", timeRangeFields(false), 1, 100000)},
                        {"mergeKey", field::mergeKey()}}),
         "{ ids: number[] }", [](Instance& in, const Value& input) {
           std::vector<TimeRange> ranges;
           // All ranges are read before setLayerTimeRanges runs once for the whole list, so one
           // unknown id or empty range stops the call with no layer changed.
           if (auto bad = readRanges(in, input["ranges"], "input.ranges", false, ranges))
             return *bad;
           return setLayerTimeRanges(in, ranges, mergeKeyOf(input));
         });
}

}  // namespace qm::core
