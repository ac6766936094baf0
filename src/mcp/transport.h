// The streamable-HTTP transport of MCP on the agent endpoint's one path: POST carries JSON-RPC
// messages, GET opens the server-to-client event stream, DELETE ends a session. It maps one HTTP
// request to one reply without touching a socket; the connection writes the reply, waiting for
// answers still being worked out (as one JSON body, or as an event stream when that takes long
// and the client accepts one).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol.h"
#include "session_manager.h"

namespace qm::mcp {

inline constexpr std::size_t kMaxRequestBody = 22020096;  // 21 MiB

// An answer to a request that is still being worked out. Lives on the connection's strand.
struct PendingAnswer {
  explicit PendingAnswer(boost::asio::any_io_executor executor)
      : ready(executor, boost::asio::steady_timer::time_point::max()) {}

  std::optional<std::string> text;  // the JSON-RPC response, once there
  boost::beast::http::status status = boost::beast::http::status::ok;
  boost::asio::steady_timer ready;  // cancelled when `text` is set
  CancelSignal cancelled;           // the request's own cancellation
  bool per_request = false;         // closing the connection cancels the request
  bool may_stream = false;          // the client accepts text/event-stream
};

struct TransportReply {
  boost::beast::http::status status = boost::beast::http::status::ok;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type;  // empty: no body
  std::string body;
  std::shared_ptr<PendingAnswer> pending;  // a request still being answered
  CancelSignal stream_end;                 // GET: an event stream, open until this fires
  std::shared_ptr<Session> stream_session;
};

// Requests of the per-request revisions being answered; they belong to no session, so shutdown
// reaches them here.
class StatelessRequests {
 public:
  std::uint64_t add(CancelSignal cancelled);
  void remove(std::uint64_t token);
  void cancel_all();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, CancelSignal> requests_;
};

class StreamableHttp {
 public:
  explicit StreamableHttp(editor::EditorBridge bridge)
      : bridge_(bridge),
        sessions_(std::move(bridge)),
        stateless_(std::make_shared<StatelessRequests>()) {}

  // The reply to one authorized request for the MCP path. Answers are worked out by coroutines
  // spawned on `executor`, which must be the strand the caller waits on.
  TransportReply handle(const boost::beast::http::request<boost::beast::http::string_body>& request,
                        boost::asio::any_io_executor executor);

  SessionManager& sessions() { return sessions_; }
  // Ends every session (their requests are cancelled, their streams close) and refuses new ones.
  void shutdown() {
    sessions_.shutdown();
    stateless_->cancel_all();
  }

  static TransportReply payload_too_large();

 private:
  TransportReply post(const boost::beast::http::request<boost::beast::http::string_body>& request,
                      boost::asio::any_io_executor executor);
  TransportReply get(const boost::beast::http::request<boost::beast::http::string_body>& request);
  TransportReply remove(
      const boost::beast::http::request<boost::beast::http::string_body>& request);
  TransportReply per_request(
      const boost::beast::http::request<boost::beast::http::string_body>& request,
      const Message& message, ToolProfile profile, boost::asio::any_io_executor executor);
  TransportReply spawn_answer(Message message, RequestScope scope, std::shared_ptr<Session> session,
                              bool may_stream, boost::asio::any_io_executor executor,
                              ToolProfile profile = ToolProfile::full);

  editor::EditorBridge bridge_;
  SessionManager sessions_;
  std::shared_ptr<StatelessRequests> stateless_;
};

// The tool profile a request asks for: the `profile` query parameter of its target, else the
// profile header, else the full catalogue. None when it names no known profile.
std::optional<ToolProfile> request_profile(
    const boost::beast::http::request<boost::beast::http::string_body>& request);

// Decodes a header value that may use the `=?base64?...?=` form. Empty when it is malformed.
std::optional<std::string> decode_header_value(std::string_view value);

}  // namespace qm::mcp
