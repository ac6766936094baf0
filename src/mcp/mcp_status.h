// The agent server's status record, as the editor's settings dialog reads it.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace qm::mcp {

inline constexpr std::uint16_t kAgentPort = 17845;

// "http://127.0.0.1:<port>/mcp"; for the application's port, the 26 characters agents use.
std::string endpoint_url(std::uint16_t port = kAgentPort);

struct McpStatus {
  bool running = false;
  std::string url = endpoint_url();
  std::optional<std::string> command;  // no local-process connection is offered: always none
  std::optional<std::string> token;    // the running server's token, only while running
  std::optional<std::string> error;    // the last failure of the server's own steps

  // {"running", "url", "command", "token", "error"} in that order; absent values are null.
  boost::json::object to_json() const;
};

}  // namespace qm::mcp
