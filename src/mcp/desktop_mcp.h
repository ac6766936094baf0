// The agent-server controller: whether the local MCP endpoint runs, starting and stopping it,
// the remembered on/off choice and the access token. One exists per process; it owns the editor
// bridge that the endpoint and the editor-bridge commands share.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "editor/editor_bridge.h"
#include "mcp/mcp_status.h"

namespace qm::mcp {

inline constexpr std::string_view kCouldNotReadPreference = "Could not read the MCP preference.";
inline constexpr std::string_view kCouldNotSavePreference = "Could not save the MCP preference.";
inline constexpr std::string_view kCouldNotStart = "Could not start MCP.";
// How long a stopping server may take to end its connections before it is aborted.
inline constexpr std::chrono::seconds kShutdownGrace{2};

class DesktopMcp {
 public:
  // Serves the endpoint on a bound listener until cancelled: total cancellation asks it to end
  // gracefully, terminal cancellation aborts it.
  using Serve = std::function<boost::asio::awaitable<void>(
      boost::asio::ip::tcp::acceptor acceptor, editor::EditorBridge bridge, std::string token)>;

  // Touches no file. `runtime` runs the server and the commands (a multi-threaded pool).
  // `port` and `serve` exist for tests: the application listens on 17845 and serves the agent
  // endpoint.
  DesktopMcp(std::filesystem::path token_path, boost::asio::any_io_executor runtime,
             std::uint16_t port = kAgentPort, Serve serve = {});
  // Aborts a server that still runs (shut_down is the orderly stop at exit).
  ~DesktopMcp();
  DesktopMcp(const DesktopMcp&) = delete;
  DesktopMcp& operator=(const DesktopMcp&) = delete;

  const editor::EditorBridge& bridge() const;
  const boost::asio::any_io_executor& runtime() const;

  // Starts the server unless the user switched it off. Run once at launch.
  boost::asio::awaitable<void> start_on_launch() const;
  // Switches the server on or off, remembers the choice and returns the resulting status. Never
  // fails: failures are reported in the status's error.
  boost::asio::awaitable<McpStatus> set_enabled(bool enabled) const;
  boost::asio::awaitable<McpStatus> status() const;

  // The orderly end when the window closes: pending tool calls are answered (the editor is
  // gone), then the server stops within its grace. Blocks; call it outside the runtime.
  void shut_down() const;

  // The same, for callers outside coroutines (the command surface): `done` runs on the runtime.
  void set_enabled_async(bool enabled, std::function<void(McpStatus)> done) const;
  void status_async(std::function<void(McpStatus)> done) const;

  struct State;  // defined with the implementation

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qm::mcp
