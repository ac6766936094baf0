// The MCP request handler of the agent server: what this program itself answers to an agent.
// Tools are whatever the editor registered with the bridge; every call is relayed to the editor.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "async/one_shot.h"
#include "editor/editor_bridge.h"
#include "tool_profiles.h"

namespace qm::mcp {

inline constexpr std::string_view kServerName = "quillmote-desktop";
inline constexpr std::string_view kServerVersion = "0.1.5";
inline constexpr std::string_view kServerInstructions =
    "Use get_editor_state to read the open QuillMote canvas before editing. Use "
    "get_motion_design_skill for animation guidance. MCP cannot export files. Use the editor to "
    "export.";
inline constexpr std::chrono::seconds kToolListWait{10};

// Fires when the agent cancels the request or its session ends.
using CancelSignal = std::shared_ptr<async::OneShot<async::Unit>>;
inline CancelSignal make_cancel_signal() { return async::OneShot<async::Unit>::make(); }
inline void fire(const CancelSignal& signal) {
  if (signal) signal->send(async::Unit{});
}

// A JSON-RPC error the handler answers with.
struct RpcError {
  int code;
  std::string message;
};

class EditorServer {
 public:
  explicit EditorServer(editor::EditorBridge bridge, ToolProfile profile = ToolProfile::full)
      : bridge_(std::move(bridge)), profile_(profile) {}

  // `serverInfo` and `capabilities` of the initialize (and discovery) result.
  static boost::json::object server_info();
  static boost::json::object capabilities();

  // tools/list: the registered definitions the profile lists, waiting up to 10 seconds for an
  // editor. Calls are not narrowed: a profile only shortens the list a client shows its model.
  boost::asio::awaitable<std::variant<boost::json::object, RpcError>> list_tools(
      CancelSignal cancelled) const;

  // tools/call: always a tool result, never a protocol error.
  boost::asio::awaitable<boost::json::object> call_tool(std::string name, boost::json::value input,
                                                        CancelSignal cancelled) const;

  const editor::EditorBridge& bridge() const { return bridge_; }
  ToolProfile profile() const { return profile_; }

 private:
  editor::EditorBridge bridge_;
  ToolProfile profile_;
};

}  // namespace qm::mcp
