/*
 * Narrows a tool catalogue to a named profile and reads single values from the query of a request
 * target. A name is first turned into a profile, and the filter then either passes the catalogue
 * on whole or keeps the tools found in a fixed list of names. The query reader stands apart from
 * this and knows nothing about profiles. No state is shared except the name list, which does not
 * change once built.
 */
#include "tool_profiles.h"

#include <algorithm>

namespace qm::mcp {

// The match is exact and case-sensitive. Any other name, the empty one included, gives nullopt, so
// the caller has to choose between a default and a refusal.
std::optional<ToolProfile> parse_profile(std::string_view name) {
  if (name == "full") return ToolProfile::full;
  if (name == "core") return ToolProfile::core;
  return std::nullopt;
}

// Built once, on the first call, and returned by reference. The views point at string literals, so
// they stay valid for the whole run.
const std::vector<std::string_view>& core_tool_names() {
  // Reading the editor, creating and opening projects, making and arranging layers, keys and
  // easing, paint, gradients, shape and layer effects, masks and mattes, precompositions,
  // preview and undo: what the reference animations use, plus the few edits that correct them.
  static const std::vector<std::string_view> names = {"get_motion_design_skill",
                                                      "list_projects",
                                                      "open_project",
                                                      "close_project",
                                                      "get_editor_state",
                                                      "get_path_nodes",
                                                      "new_animation",
                                                      "get_layer_detail",
                                                      "import_animation",
                                                      "update_animation",
                                                      "delete_layers",
                                                      "duplicate_layer",
                                                      "reorder_layer",
                                                      "group_layers",
                                                      "set_layer_parent",
                                                      "precompose_layers",
                                                      "enter_precomp",
                                                      "exit_precomp",
                                                      "set_shape_geometry",
                                                      "set_shape_paint",
                                                      "set_text_style",
                                                      "add_shape_effect",
                                                      "update_shape_effect",
                                                      "select_layers",
                                                      "set_layer_timing",
                                                      "add_layer_effect",
                                                      "add_shape_layer",
                                                      "add_pen_path",
                                                      "update_path_nodes",
                                                      "add_text_layer",
                                                      "update_layer",
                                                      "set_layer_gradient",
                                                      "add_keyframes",
                                                      "remove_keyframes",
                                                      "move_keyframes",
                                                      "ease_keyframes",
                                                      "add_layer_mask",
                                                      "set_track_matte",
                                                      "preview",
                                                      "edit_history"};
  return names;
}

// Returns a new array in the order of the catalogue, not of the name list. A listed name that the
// catalogue lacks is simply absent from the result.
boost::json::array tools_in_profile(const boost::json::array& tools, ToolProfile profile) {
  if (profile == ToolProfile::full) return tools;
  const auto& names = core_tool_names();
  boost::json::array out;
  for (const auto& tool : tools) {
    // An entry that is not an object, or has no string as its name, is dropped without an error.
    // The full profile returns before this check and so keeps such entries.
    const auto* object = tool.if_object();
    const auto* name = object ? object->if_contains("name") : nullptr;
    if (!name || !name->is_string()) continue;
    std::string_view text = name->get_string();
    if (std::find(names.begin(), names.end(), text) != names.end()) out.push_back(tool);
  }
  return out;
}

// The result is a view into target, so target must outlive it. Values are returned as written,
// with no percent-decoding, and the first of several equal names wins.
std::optional<std::string_view> query_parameter(std::string_view target, std::string_view name) {
  auto mark = target.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(mark + 1);
  // Cuts off a fragment. Without a '#', find() gives npos and substr() keeps the whole query.
  query = query.substr(0, query.find('#'));
  // For "/mcp?a=1&profile=core" and the name profile, the first pair a=1 does not match, the query
  // shrinks to profile=core, and the result is core.
  while (!query.empty()) {
    auto end = query.find('&');
    std::string_view pair = query.substr(0, end);
    // A pair without '=' is compared whole, so "?profile" gives an empty view: present without a
    // value, as distinct from nullopt.
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name)
      return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (end == std::string_view::npos) break;
    query = query.substr(end + 1);
  }
  return std::nullopt;
}

}  // namespace qm::mcp
