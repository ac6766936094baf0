// Turns the editor's reply to a relayed tool call into the MCP tool result the agent reads.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "editor/editor_bridge.h"

namespace qm::mcp {

inline constexpr std::string_view kImagesRefused =
    "MCP only returns images for preview capture. Export files from the editor.";
inline constexpr std::string_view kEditorCouldNotFinish =
    "The editor could not finish the operation.";

// The image allowance: images may reach the agent only from the preview capture, that is a call
// with the action "capture" to a tool the editor's catalogue marks as returning images
// (`EditorBridge::returns_images`).
bool allows_images(bool tool_returns_images, const boost::json::value& input);

// The MCP CallToolResult for `reply`. Pure; never fails.
boost::json::object tool_result(const editor::EditorReply& reply, bool allow_images);

// A tool result that carries one failure text (bridge failures, cancellation).
boost::json::object tool_failure(std::string_view text);

}  // namespace qm::mcp
