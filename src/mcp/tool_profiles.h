// Tool profiles: which of the editor's tools a session lists. Some MCP clients pass at most 40
// tools to their model, so the "core" profile is a curated subset with which the reference
// animations (a bouncing ball, a lower third, a masked logo reveal) can still be built. The full
// catalogue is the default; a profile only narrows what tools/list shows.
#pragma once

#include <boost/json/array.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace qm::mcp {

enum class ToolProfile { full, core };

// The query parameter (`/mcp?profile=core`) and the header that choose a profile.
inline constexpr std::string_view kProfileParameter = "profile";
inline constexpr std::string_view kProfileHeader = "X-QuillMote-Profile";
inline constexpr std::size_t kCoreProfileLimit = 40;

// "full" or "core" (exactly); none for anything else.
std::optional<ToolProfile> parse_profile(std::string_view name);

// The tool names of the core profile, in catalogue order.
const std::vector<std::string_view>& core_tool_names();

// The tools of `tools` that `profile` lists, in their order.
boost::json::array tools_in_profile(const boost::json::array& tools, ToolProfile profile);

// The value of query parameter `name` in a request target ("/mcp?a=1&profile=core"); none when
// absent. Percent-escapes are not decoded: profile names are plain words.
std::optional<std::string_view> query_parameter(std::string_view target, std::string_view name);

}  // namespace qm::mcp
