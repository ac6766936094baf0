/*
 * Collects the tools that each family registers, puts them in one fixed order and runs calls to
 * them by name. The catalogue is built once, on first use, and the process aborts if registrations
 * and the ordered name list disagree. Both the tool list and the lookup read that catalogue, so
 * what is listed is what can be called. A call passes through lookup, input validation and the
 * tool's own function, and each way it can end is turned into a result envelope.
 */
#include "engine/agent/catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace qm::agent {

// The read-only hint is always present; the other two annotations appear only when their flag is
// set, so a reader must take a missing one as false.
Value ToolDef::descriptor() const {
  Value annotations =
      untrustedContent ? Value::object({{"readOnlyHint", readOnly}, {"untrustedContentHint", true}})
                       : Value::object({{"readOnlyHint", readOnly}});
  if (imageResult) annotations = annotations.set("quillmoteImageResult", true);
  return Value::object({{"name", name},
                        {"description", description},
                        {"inputSchema", input.schema()},
                        {"annotations", annotations}});
}

// The values are positional, here and in the two builders below, so a field added to or moved
// within ToolDef must be matched in all three.
ToolDef documentTool(std::string name, std::string description, FieldSpec input,
                     std::function<ToolOutcome(Instance&, const Value&)> run, bool readOnly) {
  return {
      std::move(name), std::move(description), std::move(input), readOnly, true, ToolKind::Document,
      false,           std::move(run)};
}

// Differs from documentTool only in the kind, which makes callTool return the validated input
// along with the result.
ToolDef platformTool(std::string name, std::string description, FieldSpec input,
                     std::function<ToolOutcome(Instance&, const Value&)> run, bool readOnly) {
  return {
      std::move(name), std::move(description), std::move(input), readOnly, true, ToolKind::Platform,
      false,           std::move(run)};
}

// The run function stays empty. That is sound because callTool answers for this kind before it
// would call run; the tool is still listed with its schema.
ToolDef notBuiltTool(std::string name, std::string description, FieldSpec input, bool readOnly) {
  return {std::move(name),
          std::move(description),
          std::move(input),
          readOnly,
          true,
          ToolKind::NotBuilt,
          false,
          {}};
}

// A new tool needs both a registration and an entry here, spelled the same, or catalogue() aborts
// on first use. The views point at string literals, so they stay valid for the life of the
// program.
const std::vector<std::string_view>& catalogueOrder() {
  static const std::vector<std::string_view> order = {"get_motion_design_skill",
                                                      "list_projects",
                                                      "list_cloud_projects",
                                                      "open_project",
                                                      "close_project",
                                                      "save_project_to_cloud",
                                                      "get_editor_state",
                                                      "set_pen_tool",
                                                      "get_path_nodes",
                                                      "new_animation",
                                                      "get_layer_detail",
                                                      "import_animation",
                                                      "update_animation",
                                                      "add_image_layer",
                                                      "import_svg",
                                                      "replace_image",
                                                      "edit_image_layer",
                                                      "delete_layers",
                                                      "duplicate_layer",
                                                      "copy_layers",
                                                      "cut_layers",
                                                      "paste_layers",
                                                      "reorder_layer",
                                                      "split_layer",
                                                      "group_layers",
                                                      "ungroup_layer",
                                                      "set_layer_parent",
                                                      "precompose_layers",
                                                      "enter_precomp",
                                                      "exit_precomp",
                                                      "expand_precomp",
                                                      "align_layers",
                                                      "distribute_layers",
                                                      "set_shape_geometry",
                                                      "set_shape_group_transform",
                                                      "set_shape_paint",
                                                      "set_text_style",
                                                      "set_precomp_time",
                                                      "add_shape_effect",
                                                      "update_shape_effect",
                                                      "remove_shape_effect",
                                                      "set_text_keyframe",
                                                      "copy_keyframes",
                                                      "paste_keyframes",
                                                      "set_keyframe_curve",
                                                      "add_null_layer",
                                                      "select_layers",
                                                      "set_layer_switches",
                                                      "set_layer_timing",
                                                      "set_timeline_view",
                                                      "add_layer_effect",
                                                      "update_layer_effect",
                                                      "remove_layer_effect",
                                                      "add_shape_layer",
                                                      "add_pen_path",
                                                      "add_pencil_stroke",
                                                      "update_path_nodes",
                                                      "bend_path_segment",
                                                      "convert_shape_to_path",
                                                      "edit_path_topology",
                                                      "add_text_layer",
                                                      "update_layer",
                                                      "set_layer_gradient",
                                                      "set_layer_anchor",
                                                      "add_keyframes",
                                                      "remove_keyframes",
                                                      "set_transform_keyframe",
                                                      "move_keyframes",
                                                      "ease_keyframes",
                                                      "remove_timeline_keyframes",
                                                      "add_layer_mask",
                                                      "update_layer_mask",
                                                      "remove_layer_mask",
                                                      "set_track_matte",
                                                      "preview",
                                                      "edit_history"};
  return order;
}

const std::vector<ToolDef>& catalogue() {
  // The initialiser of a function-local static runs once, even if several threads make the first
  // call together.
  static const std::vector<ToolDef> tools = [] {
    ToolSet all;
    registerGuidanceTools(all);
    registerInspectionTools(all);
    registerLayerTools(all);
    registerKeyframeTools(all);
    registerAppearanceTools(all);
    registerPathTools(all);
    registerMaskTools(all);
    registerStructureTools(all);
    registerProjectTools(all);
    // Keys and pointers refer into `all`, so nothing may be added to that vector from here on; a
    // reallocation would leave them dangling.
    std::map<std::string_view, const ToolDef*> byName;
    // A repeated name overwrites its earlier entry, which makes the map smaller than the vector:
    // ten tools with one name used twice leave nine keys.
    for (const ToolDef& t : all) byName[t.name] = &t;
    // A family that forgets or repeats a tool is a programming error, caught
    // by the catalogue test before it can reach an agent.
    if (byName.size() != all.size() || all.size() != catalogueOrder().size()) {
      std::fprintf(stderr, "agent catalogue: %zu tools registered, %zu listed\n", all.size(),
                   catalogueOrder().size());
      std::abort();
    }
    std::vector<ToolDef> ordered;
    for (std::string_view name : catalogueOrder()) {
      auto it = byName.find(name);
      // Equal counts do not prove equal names. A misspelt tool passes the size check and is caught
      // here, when its listed name finds no entry.
      if (it == byName.end()) {
        // A string_view need not end in a null character, so its length is passed along with the
        // pointer.
        std::fprintf(stderr, "agent catalogue: %.*s is not registered\n",
                     static_cast<int>(name.size()), name.data());
        std::abort();
      }
      // Copied, because `all` is destroyed when the lambda returns.
      ordered.push_back(*it->second);
    }
    return ordered;
  }();
  return tools;
}

// A linear search by exact name; null means unknown. The pointer refers into the static catalogue,
// so callers may keep it.
const ToolDef* findTool(std::string_view name) {
  for (const ToolDef& t : catalogue())
    if (t.name == name) return &t;
  return nullptr;
}

// Built on the first call and reused, since the catalogue does not change afterwards.
Value toolList() {
  static const Value list = [] {
    json::ArrayBuilder b(catalogue().size());
    for (const ToolDef& t : catalogue()) b.push(t.descriptor());
    return b.build();
  }();
  return list;
}

namespace {

Value failure(const std::string& code, const std::string& message) {
  return Value::object(
      {{"ok", false}, {"error", Value::object({{"code", code}, {"message", message}})}});
}

}  // namespace

// The order of the checks decides which error a caller sees: unknown name, then bad input, then a
// tool that is not built, then whatever the run reports.
Value callTool(Instance& in, std::string_view name, const Value& raw) {
  const ToolDef* tool = findTool(name);
  if (!tool)
    return failure("UNKNOWN_TOOL", "This editor does not provide " + std::string(name) + ".");
  Value input;
  // A call without arguments is validated as an empty object, so it gets the same treatment as one
  // that passes {}. From here on only `input`, the validated value, is used, not `raw`.
  if (auto e = tool->input.readInput(raw.is_null() ? Value::object() : raw, input))
    return failure(e->code, e->message);
  // Checked after the input, so a call with bad arguments to such a tool reports the arguments
  // first.
  if (tool->kind == ToolKind::NotBuilt)
    return failure("NOT_IMPLEMENTED", tool->name + " is not available in this version yet.");
  ToolOutcome out;
  // Catches exceptions of every type, so whatever a tool throws becomes an envelope instead of
  // leaving through the caller.
  try {
    out = tool->run(in, input);
  } catch (...) {
    // A fault of the editor, not of the call: the agent learns no more than that.
    return failure("EDITOR_ERROR", "The editor could not finish the operation.");
  }
  if (out.failed()) return failure(out.error->code, out.error->message);
  if (tool->kind == ToolKind::Platform) {
    Value answer = Value::object({{"ok", true}, {"platform", true}, {"input", input}});
    // For a platform tool `data` is left out when the run gives no value, while a document tool's
    // answer below carries the key even when it is null.
    if (!out.value.is_null()) answer = answer.set("data", out.value);
    return answer;
  }
  return Value::object({{"ok", true}, {"data", out.value}});
}

}  // namespace qm::agent
