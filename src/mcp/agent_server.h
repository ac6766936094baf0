// The agent endpoint: HTTP on the controller's bound listener, the authorization gate in front of
// every path, and the MCP transport on "/mcp".
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "editor/editor_bridge.h"

namespace qm::mcp {

// What a running endpoint can tell about itself (tests, benchmarks).
class EndpointStats {
 public:
  virtual ~EndpointStats() = default;
  virtual std::size_t sessions() const = 0;
  virtual std::size_t connections() const = 0;
  // How many connections it keeps at most; beyond that the oldest idle one makes room.
  virtual std::size_t connection_limit() const = 0;
};

struct EndpointOptions {
  // The Host value requests must carry. Unset: "127.0.0.1:<port of the listener>", which is
  // "127.0.0.1:17845" in the application.
  std::optional<std::string> host;
  // How long an answer may take before it is sent as an event stream (when the client accepts
  // one), and how often a waiting event stream carries a keep-alive comment.
  std::chrono::milliseconds stream_after{1000};
  std::chrono::milliseconds keep_alive_every{15000};
  // Connections kept at most. Zero: a share of the process's open-file limit, which the
  // endpoint first raises as far as the system allows.
  std::size_t max_connections = 0;
  // Filled in once the endpoint runs.
  std::shared_ptr<std::shared_ptr<EndpointStats>> stats;
};

// Serves the agent endpoint on `acceptor` until the awaiting coroutine is cancelled.
//
// Total cancellation stops accepting, ends every MCP session (requests still being answered are
// cancelled and answered so) and lets each connection finish what it is writing; the coroutine
// returns once every connection has closed. Terminal cancellation while that runs closes every
// connection at once. So a controller stops it by emitting total cancellation, waiting its grace
// period, then emitting terminal cancellation.
boost::asio::awaitable<void> serve_agent_endpoint(boost::asio::ip::tcp::acceptor acceptor,
                                                  editor::EditorBridge bridge, std::string token,
                                                  EndpointOptions options = {});

}  // namespace qm::mcp
