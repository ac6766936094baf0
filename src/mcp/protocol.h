// JSON-RPC and MCP protocol handling, apart from any transport: reading a message, version
// negotiation, and the answer to one request as a function from message to response object.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "editor_server.h"

namespace qm::mcp {

// Revisions that open with the initialize handshake, newest first.
inline constexpr std::array<std::string_view, 3> kHandshakeVersions = {"2025-11-25", "2025-06-18",
                                                                       "2025-03-26"};
// Revisions that carry version, identity and capabilities in every request's `_meta`.
inline constexpr std::array<std::string_view, 1> kPerRequestVersions = {"2026-07-28"};
inline constexpr std::string_view kMetaProtocolVersion = "io.modelcontextprotocol/protocolVersion";
// What a request without an `MCP-Protocol-Version` header and no other hint speaks.
inline constexpr std::string_view kAssumedVersion = "2025-03-26";

namespace rpc {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kSessionError = -32000;
inline constexpr int kSessionNotFound = -32001;
inline constexpr int kHeaderMismatch = -32020;
inline constexpr int kUnsupportedVersion = -32022;
}  // namespace rpc

bool is_handshake_version(std::string_view v);
bool is_per_request_version(std::string_view v);
inline bool is_supported_version(std::string_view v) {
  return is_handshake_version(v) || is_per_request_version(v);
}
// The version an initialize result names: the client's when it is one of ours, else our newest.
std::string_view negotiate_version(const boost::json::value* requested);
// Every version served, newest first (for UnsupportedProtocolVersionError).
boost::json::array supported_versions();

struct Message {
  enum class Kind { request, notification, response };
  Kind kind = Kind::request;
  boost::json::value id;  // null for notifications
  std::string method;     // empty for responses
  boost::json::object params;
};

// Reads one JSON-RPC 2.0 message. A message that is not one gets the error response to send
// (invalid request, with the message's id when it had a usable one).
std::variant<Message, boost::json::object> read_message(const boost::json::value& json);

boost::json::object rpc_result(const boost::json::value& id, boost::json::object result);
boost::json::object rpc_error(const boost::json::value& id, int code, std::string_view message,
                              const boost::json::value* data = nullptr);

// The key a request id is remembered under (its JSON text, so 1 and "1" stay apart).
std::string id_key(const boost::json::value& id);

// The protocol version a per-request-era message declares in `params._meta`, when it does.
std::optional<std::string> declared_version(const Message& message);

// How one request is served.
struct RequestScope {
  std::string version;       // the revision it is served under
  bool per_request = false;  // 2026-07-28 and later: stateless, `resultType` in results
  CancelSignal cancelled;    // fires when the agent cancels it or its session ends
};

// The response object for one request. Never throws; unknown methods and methods of capabilities
// that are not declared get -32601 naming the method.
boost::asio::awaitable<boost::json::object> answer_request(const EditorServer& server,
                                                           const Message& request,
                                                           const RequestScope& scope);

// The initialize result for a negotiated version.
boost::json::object initialize_result(std::string_view version);

}  // namespace qm::mcp
