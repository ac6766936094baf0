// Layer structure: delete, duplicate, clipboard, order, split, groups,
// parents, precompositions, alignment and distribution. Each tool checks its
// targets, then calls the store action the editor's own menus use, so the
// agent gets the editor's rules and one undo step per call.
#include <algorithm>
#include <cmath>

#include "engine/agent/family.h"
#include "engine/agent/layer_targets.h"
#include "engine/core/actions/arrange.h"
#include "engine/core/actions/layer_copy.h"
#include "engine/core/actions/layer_tree.h"
#include "engine/core/actions/structure.h"
#include "engine/core/instance.h"
#include "engine/model/geometry_selection.h"
#include "engine/model/layer_ops.h"
#include "engine/model/layers.h"

namespace qm::agent {

using namespace family;

namespace {

using model::LayerId;
using Ids = std::vector<LayerId>;

// Only the code and the message reach the agent; the error's other data is dropped here.
ToolOutcome failed(const Error& e) { return toolError(e.code, e.message); }

// The cast checks nothing, so each caller first passes the same raw number through lookupLayer or
// checkTargets and returns early if that fails.
LayerId idIn(const Value& input, std::string_view key) {
  return static_cast<LayerId>(input[key].as_number());
}

// JSON numbers are doubles, which hold whole numbers exactly up to 2^53.
Value idValue(LayerId id) { return Value(static_cast<double>(id)); }

// An unparented layer gives a default Value, so the reply still has the field and the agent can
// tell "no parent" from "not reported".
Value parentValue(const Value& layer) {
  auto parent = model::parentOf(layer);
  return parent ? idValue(*parent) : Value();
}

// A store action that refused answers {refused} (or an error); what it made
// is under `member`.
std::optional<LayerId> madeId(const core::Outcome& out, std::string_view member) {
  // Both tests are needed: a refusal is an ordinary outcome for which failed() is false, and it
  // shows up only as the missing numeric member.
  if (out.failed() || !out.value[member].is_number()) return std::nullopt;
  return static_cast<LayerId>(out.value[member].as_number());
}

// Success replies are built here so that they all go through withScope. The enter and exit tools
// pass no members, and their reply is then just what withScope supplies.
ToolOutcome ok(const Instance& in, std::vector<json::Member> members) {
  return ToolOutcome::ok(withScope(in, std::move(members)));
}

// ---- removing, copying and pasting layers

ToolOutcome deleteLayersTool(Instance& in, const Value& input) {
  // This comes first in every tool of the set, before an id is looked up, because the checks after
  // it read the instance. An error ends the call before any store action has run.
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  Ids ids;
  // checkTargets fills ids, and the later steps use that list instead of the raw input. The second
  // flag turns locked layers into an error; copyLayersTool passes false there.
  if (auto e = checkTargets(in, input["layerIds"], {true, true}, ids)) return failed(*e);
  // The reply reports the ids the store says it deleted, not the ones requested, since descendants
  // go along with their layers.
  Ids deleted = core::deleteLayers(in, ids);
  return ok(in, {{Value("deletedLayerIds"), layerIdsJson(deleted)}});
}

ToolOutcome duplicateLayerTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  LayerLookup l = lookupLayer(in, input["layerId"].as_number());
  if (l.error) return failed(*l.error);
  // The lookup above has already passed, so an empty result here means the store itself found
  // nothing to copy.
  auto copy = core::duplicateLayer(in, idIn(input, "layerId"));
  if (!copy)
    return toolError("LAYER_NOT_FOUND", "The source layer is no longer in the composition.");
  return ok(in, {{Value("layerId"), idValue(copy->id)}});
}

ToolOutcome copyLayersTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  Ids ids;
  // Copying changes nothing, so locked layers may be copied.
  if (auto e = checkTargets(in, input["layerIds"], {true, false}, ids)) return failed(*e);
  // The reply uses the ids the clipboard action reports, not the requested list.
  core::Copied copied = core::copyLayersToClipboard(in, ids);
  return ok(in, {{Value("copiedLayerIds"), layerIdsJson(copied.ids)}});
}

// Unlike a plain copy, a cut removes the originals, so it asks checkTargets for the same flags as
// deleteLayersTool and a locked layer stops it before the clipboard is touched.
ToolOutcome cutLayersTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  Ids ids;
  if (auto e = checkTargets(in, input["layerIds"], {true, true}, ids)) return failed(*e);
  // The copy has to come before the deletion, because it reads the layers from the instance by id
  // and they would be gone afterwards. Both calls use the same checked list.
  core::Copied copied = core::copyLayersToClipboard(in, ids);
  core::deleteLayers(in, ids);
  return ok(in, {{Value("cutLayerIds"), layerIdsJson(copied.ids)}});
}

ToolOutcome pasteLayersTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  // Layer ids only mean something in the animation they were copied from.
  Ids pasted = core::pasteLayers(in, true);
  // An empty list is the only failure signal taken from the store here, so one message has to
  // cover an empty clipboard, a different animation and a recursive paste.
  if (pasted.empty())
    return toolError("CANNOT_PASTE_LAYERS",
                     "Copy or cut layers in this animation first. Pasting a precomposition into "
                     "itself or its descendants is unsupported.");
  return ok(in, {{Value("pastedLayerIds"), layerIdsJson(pasted)}});
}

// ---- order, split, groups and parents

ToolOutcome reorderLayerTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  Ids moving;
  // The single id is wrapped in an array so that it meets the same target rules as the list tools.
  // The call to front() further down relies on a successful check having put that id into moving.
  if (auto e = checkTargets(in, Value::array({input["layerId"]}), {true, true}, moving))
    return failed(*e);
  // The reference layer is only looked up and does not go through checkTargets, as it is not the
  // layer being moved.
  LayerLookup target = lookupLayer(in, input["targetLayerId"].as_number());
  if (target.error) return failed(*target.error);
  std::string_view placement = input["placement"].as_string();
  // Anything other than "before" or "after" becomes Into. The schema offers just three words, so a
  // new placement has to be added both there and here, or it would silently act as Into.
  core::Placement where = placement == "before"  ? core::Placement::Before
                          : placement == "after" ? core::Placement::After
                                                 : core::Placement::Into;
  LayerId id = moving.front();
  core::Outcome out = core::moveLayerTo(in, id, idIn(input, "targetLayerId"), where, true);
  // A refusal comes back as a normal outcome without a true "ok". The false default makes a
  // missing member count as a refusal too.
  if (out.failed() || !out.value["ok"].as_bool(false))
    return toolError("INVALID_LAYER_ORDER",
                     "Choose a different layer outside the moving subtree. Into requires a group "
                     "or null layer.");
  // The layer is fetched again after the move, because its parent and its place in the stack may
  // both have changed. The move keeps the id, so the same id finds it.
  const Value* layer = in.findLayer(id);
  return ok(in, {{Value("layerId"), idValue(id)},
                 {Value("parentLayerId"), parentValue(*layer)},
                 {Value("stackIndex"), Value(static_cast<double>(*in.layerIndex(id)))}});
}

ToolOutcome splitLayerTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  // Without a frame the playhead is used, and that same number goes through the check, into the
  // split and back in the reply, so the agent learns where the cut was made.
  double frame = input.contains("frame") ? input["frame"].as_number() : in.frame();
  LayerLookup l = lookupLayer(in, input["layerId"].as_number(), true);
  if (l.error) return failed(*l.error);
  // The playhead is checked as well: it may rest on the last frame.
  if (auto e = checkFrame(in, frame)) return failed(*e);
  LayerId id = idIn(input, "layerId");
  // The original layer keeps its id and becomes the earlier part; the store returns an id only for
  // the new later part. That is why the reply pairs the input id with earlierLayerId.
  auto later = madeId(core::actions::splitLayer(in, id, frame), "id");
  if (!later)
    return toolError("CANNOT_SPLIT_LAYER",
                     "Choose a frame strictly inside the layer range. Nulls, parents and track "
                     "matte sources cannot be split.");
  return ok(in, {{Value("earlierLayerId"), idValue(id)},
                 {Value("laterLayerId"), idValue(*later)},
                 {Value("frame"), Value(frame)}});
}

ToolOutcome groupLayersTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  Ids ids;
  // The first flag is false here, as it is for align and distribute, while delete, copy, cut,
  // reorder and precompose pass true.
  if (auto e = checkTargets(in, input["layerIds"], {false, true}, ids)) return failed(*e);
  double frame = 0;
  // The frame is settled before grouping because groupSelection takes it as an argument, along
  // with the layers and the trimmed name.
  if (auto e = frameOf(in, input, frame)) return failed(*e);
  auto group = madeId(core::actions::groupSelection(in, ids, frame, trimmedName(input)), "id");
  if (!group)
    return toolError("CANNOT_GROUP_LAYERS",
                     "Choose layers with compatible canvas bounds and parenting in the current "
                     "composition.");
  return ok(in, {{Value("layerId"), idValue(*group)}});
}

// Dissolves one group and reports which layers were directly inside it. The store's own "ids"
// member serves only as the sign of success; the reply uses the list gathered beforehand.
ToolOutcome ungroupLayerTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  LayerLookup l = lookupLayer(in, input["layerId"].as_number(), true);
  if (l.error) return failed(*l.error);
  LayerId id = idIn(input, "layerId");
  // The children must be collected before the ungroup, since they no longer point at this layer
  // once it is dissolved. Only direct children match: a grandchild names its own parent, and an
  // unparented layer gives an empty optional, which never equals an id.
  Ids children;
  for (const Value& layer : in.layers().items())
    if (model::parentOf(layer) == id)
      if (auto child = model::layerIdOf(layer)) children.push_back(*child);
  core::Outcome out = core::actions::ungroupSelection(in, {id});
  if (out.failed() || !out.value.contains("ids"))
    return toolError("CANNOT_UNGROUP_LAYER",
                     "Choose a group with children and a supported static transform.");
  return ok(in, {{Value("ungroupedLayerId"), idValue(id)},
                 {Value("childLayerIds"), layerIdsJson(children)}});
}

// Sets the parent when parentLayerId is given and clears it when it is absent. The reply is a
// success even if there was nothing to do, and "changed" tells the two cases apart.
ToolOutcome setLayerParentTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  LayerLookup l = lookupLayer(in, input["layerId"].as_number(), true);
  if (l.error) return failed(*l.error);
  LayerId id = idIn(input, "layerId");
  std::optional<LayerId> parent;
  if (input.contains("parentLayerId")) {
    LayerLookup p = lookupLayer(in, input["parentLayerId"].as_number());
    if (p.error) return failed(*p.error);
    parent = idIn(input, "parentLayerId");
    // Guards against a parenting loop. If layer 2 is a child of layer 1, the subtree of 1 holds 1
    // and 2, so neither of them can become the parent of 1.
    Ids subtree = model::withDescendants(in.layers(), {id});
    if (std::find(subtree.begin(), subtree.end(), *parent) != subtree.end())
      return toolError("INVALID_LAYER_PARENT", "A layer cannot parent itself or an ancestor.");
  }
  // When clearing, the test is for the "parent" key itself, not for parentOf, so a layer that
  // carries the key in any form still gets it removed.
  bool unchanged = parent ? model::parentOf(*l.layer) == parent : !l.layer->contains("parent");
  // The short circuit keeps the store from being called for a request that matches the current
  // state, so no change is made for it.
  bool changed = !unchanged && core::setLayerParent(in, id, parent).value["ok"].as_bool(false);
  // The parent is read back from the instance instead of echoed from the input. l.layer was taken
  // before the change and must not be used for this.
  return ok(in, {{Value("layerId"), idValue(id)},
                 {Value("parentLayerId"), parentValue(*in.findLayer(id))},
                 {Value("changed"), Value(changed)}});
}

// ---- precompositions

ToolOutcome precomposeLayersTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  Ids ids;
  if (auto e = checkTargets(in, input["layerIds"], {true, true}, ids)) return failed(*e);
  // One outcome carries two results: the id of the instance layer that stands in for the
  // selection, and the id of the new asset, which is passed on as it came.
  core::Outcome out = core::actions::precomposeSelection(in, ids, trimmedName(input));
  auto layer = madeId(out, "layerId");
  if (!layer)
    return toolError("CANNOT_PRECOMPOSE",
                     "Select all required parents, matte sources and matte targets together.");
  return ok(in, {{Value("layerId"), idValue(*layer)}, {Value("assetId"), out.value["assetId"]}});
}

ToolOutcome enterPrecompTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  LayerLookup l = lookupLayer(in, input["layerId"].as_number());
  if (l.error) return failed(*l.error);
  const Value& ref = (*l.layer)["refId"];
  // The path lists the compositions entered so far. With a path of A then B, a layer that refers
  // to A is refused, while one that refers to C may be entered.
  const auto& path = in.state.compPath;
  // A composition already on the path would be entered inside itself.
  bool usable = model::layerKind(*l.layer) == model::kPrecomp && ref.is_string() &&
                std::find(path.begin(), path.end(), ref.as_string()) == path.end();
  // An unusable layer gets a blank failure so that it joins the store's own refusals in the single
  // error below. The blank code and message never reach the agent.
  core::Outcome entered = usable ? core::actions::enterPrecomp(in, idIn(input, "layerId"))
                                 : core::Outcome::fail("", "");
  if (entered.failed() || entered.value.contains("refused"))
    return toolError("COMPOSITION_NOT_FOUND",
                     "This layer does not reference an available, non-recursive precomposition.");
  return ok(in, {});
}

ToolOutcome exitPrecompTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  const std::size_t length = in.state.compPath.size();
  // The default is one level up. The test for zero matters because length is unsigned and 0 - 1
  // would wrap to a huge depth; at the root the default stays 0.
  double depth = input.contains("depth") ? input["depth"].as_number()
                                         : static_cast<double>(length > 0 ? length - 1 : 0);
  if (depth > static_cast<double>(length))
    return invalidInput("Choose a breadcrumb depth within the current path.");
  // With a path of three, depth 1 keeps the first entry, no depth keeps two, and depth 3 equals
  // the current length, so the path is left alone and the call still succeeds.
  if (depth < static_cast<double>(length)) {
    core::CompositionPath path = in.state.compPath;
    path.resize(static_cast<std::size_t>(depth));
    in.setCompPath(std::move(path));
  }
  return ok(in, {});
}

// The expansion is first worked out on the view, which changes nothing, and the layer counts are
// compared. Among 5 layers, one is removed and n are added, giving 4 + n, which is below 5 only
// when n is 0. An empty trial result is not refused at that point; the store action decides about
// it.
ToolOutcome expandPrecompTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  LayerLookup l = lookupLayer(in, input["layerId"].as_number(), true);
  if (l.error) return failed(*l.error);
  LayerId id = idIn(input, "layerId");
  // Shared by the check before the change and the check after the store action, so the agent sees
  // the same error for both.
  auto refused = [] {
    return toolError("CANNOT_EXPAND_PRECOMP",
                     "Choose a precomposition with supported static transforms and without "
                     "masks, effects, track mattes or time remapping.");
  };
  // Dissolving a precomposition none of whose layers shows in its range would
  // only delete it: refuse that before anything changes.
  if (auto expanded = model::expandPrecomp(in.view(), id);
      expanded && (*expanded)["layers"].size() < in.layers().size())
    return refused();
  core::Outcome out = core::actions::expandPrecompLayer(in, id);
  if (out.failed() || !out.value["ids"].is_array() || out.value["ids"].empty()) return refused();
  return ok(in, {{Value("expandedLayerIds"), out.value["ids"]}});
}

// ---- alignment and distribution

constexpr double kNoMove = 0.000001;

// Applies the moves that move something, in one change, and reports them.
ToolOutcome applyMoves(Instance& in, const std::vector<model::LayerDelta>& deltas, double frame,
                       ToolOutcome (*refused)()) {
  // A layer is kept if either axis moves by more than the threshold: dx 0 with dy 3 stays, while
  // 0.0000005 on both axes is dropped as rounding noise.
  std::vector<model::LayerDelta> moves;
  for (const auto& d : deltas)
    if (std::abs(d.dx) > kNoMove || std::abs(d.dy) > kNoMove) moves.push_back(d);
  // With nothing left to move the store is not called, and the reply is a success with an empty
  // list. Otherwise the caller's own error function words the refusal.
  if (!moves.empty() && !core::actions::moveLayersBy(in, moves, frame)) return refused();
  json::ArrayBuilder list(moves.size());
  for (const auto& d : moves)
    list.push(Value::object({{"id", idValue(d.id)}, {"dx", Value(d.dx)}, {"dy", Value(d.dy)}}));
  return ok(in, {{Value("frame"), Value(frame)}, {Value("moves"), list.build()}});
}

// This and cannotDistribute are plain functions so that they can be handed to applyMoves as
// pointers.
ToolOutcome cannotAlign() {
  return toolError("CANNOT_ALIGN", "Choose unparented layers with editable canvas bounds.");
}
ToolOutcome cannotDistribute() {
  return toolError("CANNOT_DISTRIBUTE",
                   "Choose at least three unparented layers with editable canvas bounds.");
}

ToolOutcome alignLayersTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  Ids ids;
  if (auto e = checkTargets(in, input["layerIds"], {false, true}, ids)) return failed(*e);
  double frame = 0;
  if (auto e = frameOf(in, input, frame)) return failed(*e);
  auto mode = model::alignModeFromName(input["mode"].as_string());
  // The deltas are computed from the view without changing it. An empty optional means the layers
  // cannot be aligned at all, whereas layers already in line simply give moves that applyMoves
  // filters out.
  auto deltas = model::alignDeltas(in.view(), ids, frame, *mode);
  if (!deltas) return cannotAlign();
  return applyMoves(in, *deltas, frame, cannotAlign);
}

ToolOutcome distributeLayersTool(Instance& in, const Value& input) {
  if (auto e = resolveEditor(in, &input, true)) return failed(*e);
  Ids ids;
  if (auto e = checkTargets(in, input["layerIds"], {false, true}, ids)) return failed(*e);
  double frame = 0;
  if (auto e = frameOf(in, input, frame)) return failed(*e);
  // The outer layers stay in place, so with fewer than three there would be nothing between them
  // to space out.
  if (ids.size() < 3) return cannotDistribute();
  auto deltas =
      model::distributeDeltas(in.view(), ids, frame, input["mode"].as_string() == "horizontal");
  if (!deltas) return cannotDistribute();
  // This has to run before applyMoves. A NaN compares false against the threshold and would be
  // dropped as no move, and an infinite delta would be applied as a real one.
  for (const auto& d : *deltas)
    if (!std::isfinite(d.dx) || !std::isfinite(d.dy)) return cannotDistribute();
  return applyMoves(in, *deltas, frame, cannotDistribute);
}

}  // namespace

// Adds each tool with its name, the text the agent reads, its input fields and its handler. The
// field names must match the keys the handler reads, and a field marked opt is one whose absence
// the handler copes with.
void registerStructureTools(ToolSet& tools) {
  // These two build a new Fields value on every call, so tools with the same input shape do not
  // share an object.
  auto ids = [] { return Fields{{"layerIds", kind::layerIdList()}}; };
  auto one = [] { return Fields{{"layerId", kind::layerId()}}; };
  tools.push_back(documentTool(
      "delete_layers",
      "Delete layers and their descendants in one undoable edit. Locked layers must be unlocked "
      "first.",
      scoped(ids()), deleteLayersTool));
  tools.push_back(documentTool("duplicate_layer",
                               "Create a copy of a layer and its descendants in the current "
                               "composition. Returns the new root layerId.",
                               scoped(one()), duplicateLayerTool));
  tools.push_back(documentTool("copy_layers",
                               "Copy layers and descendants to the editor clipboard. Paste with "
                               "paste_layers in the same animation.",
                               scoped(ids()), copyLayersTool));
  tools.push_back(documentTool("cut_layers",
                               "Copy layers and their descendants to the editor clipboard and "
                               "delete the originals in one undoable edit.",
                               scoped(ids()), cutLayersTool));
  tools.push_back(documentTool("paste_layers",
                               "Paste the editor layer clipboard in the current composition of the "
                               "same animation. Returns the pasted layer IDs.",
                               scoped({}), pasteLayersTool));
  tools.push_back(documentTool(
      "reorder_layer",
      "Move a layer and its descendants before or after a reference layer, or into a group. "
      "Before/after adopts the reference layer\u2019s parent.",
      scoped({{"layerId", kind::layerId()},
              {"targetLayerId", kind::layerId()},
              {"placement",
               oneOf("Placement relative to the reference layer.", {"before", "after", "into"})}}),
      reorderLayerTool));
  tools.push_back(documentTool(
      "split_layer",
      "Split a layer at an absolute frame within its visible range. "
      "Defaults to the playhead. Returns the new later layer ID.",
      scoped({{"layerId", kind::layerId()}, {"frame", opt(kind::frame())}}), splitLayerTool));
  tools.push_back(documentTool(
      "group_layers",
      "Group the specified layers under a null using the same bounds and parenting rules as the "
      "editor. Returns the group layerId.",
      scoped({{"layerIds", kind::layerIdList()},
              {"name", opt(kind::displayName())},
              {"frame", opt(kind::frame())}}),
      groupLayersTool));
  tools.push_back(documentTool("ungroup_layer",
                               "Dissolve a group or null and bake its supported static transform "
                               "into the immediate children.",
                               scoped(one()), ungroupLayerTool));
  // parentLayerId is optional because leaving it out has a meaning of its own: setLayerParentTool
  // then clears the parent.
  tools.push_back(
      documentTool("set_layer_parent",
                   "Set or clear the parent transform of a layer. Omitting "
                   "parentLayerId clears the existing parent.",
                   scoped({{"layerId", kind::layerId()}, {"parentLayerId", opt(kind::layerId())}}),
                   setLayerParentTool));
  tools.push_back(documentTool(
      "precompose_layers",
      "Move the layers and their descendants into a new editable precomposition. Include both "
      "ends of any track matte relationship. Returns the instance layerId and assetId.",
      scoped({{"layerIds", kind::layerIdList()}, {"name", opt(kind::displayName())}}),
      precomposeLayersTool));
  tools.push_back(documentTool("enter_precomp",
                               "Enter a precomposition instance and make its layers editable. Use "
                               "the returned compPath and read get_editor_state again.",
                               scoped(one()), enterPrecompTool));
  // The lower bound of 0 matters to the handler, which checks only the upper end against the path
  // before it casts the depth to an unsigned size.
  tools.push_back(documentTool(
      "exit_precomp",
      "Navigate back to the parent composition, or choose a breadcrumb depth. Depth 0 opens the "
      "root.",
      scoped({{"depth", opt(whole("Breadcrumb depth from the root.", 0, 64))}}), exitPrecompTool));
  tools.push_back(documentTool("expand_precomp",
                               "Dissolve a precomposition instance into editable layers in the "
                               "current composition when its transforms can be baked.",
                               scoped(one()), expandPrecompTool));
  // Each mode name listed here must be one that model::alignModeFromName knows, because
  // alignLayersTool uses the result directly.
  tools.push_back(documentTool(
      "align_layers",
      "Align layers to their combined bounds. A single layer aligns to the canvas. Uses the "
      "editor\u2019s geometry and alignment rules.",
      scoped({{"layerIds", kind::layerIdList()},
              {"frame", opt(kind::frame())},
              {"mode", oneOf("Edge or axis to align.",
                             {"left", "centerX", "right", "top", "centerY", "bottom"})}}),
      alignLayersTool));
  tools.push_back(documentTool(
      "distribute_layers",
      "Set equal gaps between the bounds of at least three layers, keeping the outer layers in "
      "place.",
      scoped({{"layerIds", kind::layerIdList()},
              {"frame", opt(kind::frame())},
              {"mode", oneOf("Distribution axis.", {"horizontal", "vertical"})}}),
      distributeLayersTool));
}

}  // namespace qm::agent
