/*
 * Builds the server's loopback URL and turns its status record into a JSON object, with null for
 * each optional text that is absent.
 */
#include "mcp/mcp_status.h"

namespace qm::mcp {

std::string endpoint_url(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/mcp";
}

boost::json::object McpStatus::to_json() const {
  auto text_or_null = [](const std::optional<std::string>& v) -> boost::json::value {
    if (v) return boost::json::value(*v);
    return nullptr;
  };
  boost::json::object out;
  // Boost.JSON keeps insertion order, so the assignments below fix the order of the members.
  out.reserve(5);
  out["running"] = running;
  out["url"] = url;
  out["command"] = text_or_null(command);
  out["token"] = text_or_null(token);
  out["error"] = text_or_null(error);
  return out;
}

}  // namespace qm::mcp
