// "Test connection" in the agent-connection dialog: the host talks to its own agent endpoint
// the way an MCP client does (initialize, the initialized notification, tools/list, then the
// session's end) and reports what a client would see. From the page it cannot: the endpoint
// refuses requests that carry an Origin, as every request from a web page does.
#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <string>

namespace qm::mcp {

struct ProbeTarget {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::string path = "/mcp";
  std::string token;
  std::chrono::milliseconds timeout{5000};
};

// Runs the exchange (blocking; call it off the main thread). The report:
//   {ok, step (the step that failed, or "done"), status (its HTTP status, 0 when none), error
//    (one sentence, "" when ok), protocolVersion, serverName, serverVersion, tools (names, in
//    the server's order), toolCount}
boost::json::object probe_connection(const ProbeTarget& target);

// The JSON-RPC message in an answer body: the body itself for JSON, the data of the first
// `message` event for an event stream. Empty when there is none.
std::string rpc_body(std::string_view content_type, std::string_view body);

}  // namespace qm::mcp
