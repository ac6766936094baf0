/*
 * Maps one HTTP request to one TransportReply, refusing bad requests before any work starts.
 * handle picks the method; post parses the message and takes one of three ways: per_request for
 * revisions that state their version in the message itself, session creation for initialize, or an
 * existing session found by its header. Calls from the first and last meet in spawn_answer, which
 * starts a coroutine and returns at once with a PendingAnswer that the coroutine fills later. One
 * cancel signal per call is shared by the scope, the pending answer and either the session or the
 * StatelessRequests registry.
 */
#include "transport.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/json/array.hpp>

#include "json_text.h"
#include "shell/base64.h"

namespace qm::mcp {
namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace json = boost::json;
using Request = http::request<http::string_body>;

namespace {

// The view points into the request, so it is usable only while the request lives. An absent header
// and an empty one both give an empty view; has_header tells them apart.
std::string_view header(const Request& request, std::string_view name) {
  auto it = request.find(name);
  return it == request.end() ? std::string_view() : std::string_view(it->value());
}

bool has_header(const Request& request, std::string_view name) {
  return request.find(name) != request.end();
}

TransportReply json_reply(http::status status, const json::object& body) {
  TransportReply reply;
  reply.status = status;
  reply.content_type = "application/json";
  reply.body = json_text(body);
  return reply;
}

// A transport-level refusal: an HTTP error carrying a JSON-RPC error without a request id.
TransportReply refusal(http::status status, int code, std::string_view message,
                       const json::value* data = nullptr) {
  return json_reply(status, rpc_error(json::value(), code, message, data));
}

// A header value as it may appear inside a JSON answer: header bytes need not be UTF-8, so
// anything but printable ASCII is shown as '?'.
std::string shown(std::string_view value) {
  std::string out(value.substr(0, 200));
  for (auto& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
  }
  return out;
}

TransportReply unsupported_version(std::string_view requested) {
  json::object data;
  data["supported"] = supported_versions();
  data["requested"] = shown(requested);
  json::value d(std::move(data));
  return refusal(http::status::bad_request, rpc::kUnsupportedVersion,
                 "Unsupported protocol version", &d);
}

bool lists_media_type(std::string_view accept, std::string_view type) {
  // Media ranges are compared without parameters; "*/*" accepts everything.
  std::size_t pos = 0;
  // pos may equal the size, so an empty value or a trailing comma yields one last empty item; end
  // + 1 then passes the size and ends the loop. For "text/html, application/json;q=0.9" the items
  // compared are "text/html" and "application/json".
  while (pos <= accept.size()) {
    auto end = accept.find(',', pos);
    if (end == std::string_view::npos) end = accept.size();
    auto item = accept.substr(pos, end - pos);
    if (auto semi = item.find(';'); semi != std::string_view::npos) item = item.substr(0, semi);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.size() == type.size()) {
      bool same = true;
      for (std::size_t i = 0; i < item.size() && same; ++i) {
        same = std::tolower(static_cast<unsigned char>(item[i])) ==
               std::tolower(static_cast<unsigned char>(type[i]));
      }
      if (same) return true;
    }
    if (item == "*/*") return true;
    pos = end + 1;
  }
  return false;
}

bool is_json_content(std::string_view content_type) {
  auto semi = content_type.find(';');
  auto type = content_type.substr(0, semi);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  // 16 is the length of "application/json"; checking it first keeps the index below inside the
  // literal.
  if (type.size() != 16) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(type[i])) != "application/json"[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<ToolProfile> request_profile(const Request& request) {
  // A profile parameter in the target settles the matter: if its value is unknown the result is
  // none, and the header is not consulted. So /mcp?profile=big is refused by post even with a
  // header of core.
  if (auto named = query_parameter(request.target(), kProfileParameter))
    return parse_profile(*named);
  if (has_header(request, kProfileHeader)) return parse_profile(header(request, kProfileHeader));
  return ToolProfile::full;
}

std::optional<std::string> decode_header_value(std::string_view value) {
  constexpr std::string_view prefix = "=?base64?", suffix = "?=";
  // The length test keeps prefix and suffix from sharing characters: "=?base64?=" has 10, starts
  // with the 9 of the prefix and ends with the 2 of the suffix, but 11 are needed. It is returned
  // as plain text; without the test the length subtracted below would wrap around.
  if (value.size() < prefix.size() + suffix.size() || value.substr(0, prefix.size()) != prefix ||
      value.substr(value.size() - suffix.size()) != suffix) {
    return std::string(value);
  }
  // A header value is read leniently (padding optional), unlike the strict reader for files.
  auto encoded = value.substr(prefix.size(), value.size() - prefix.size() - suffix.size());
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  std::size_t i = 0;
  // Each digit adds 6 bits, and a byte leaves as soon as 8 are there. For "TWE=" the digits are
  // 19, 22 and 4: after two, 12 bits hold 1238, and 1238 >> 4 gives 77, 'M'; after the third, 10
  // bits are held and give 97, 'a', with 2 bits left over and dropped.
  for (; i < encoded.size() && encoded[i] != '='; ++i) {
    int d = base64_digit(encoded[i]);
    if (d < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  // Padding may be missing or of any length, but once '=' has appeared nothing else may follow.
  for (; i < encoded.size(); ++i) {
    if (encoded[i] != '=') return std::nullopt;
  }
  return out;
}

// The key is a token of our own and not the JSON-RPC id, since separate clients may use the same
// id at once. The caller must hand it to remove when the answer is done.
std::uint64_t StatelessRequests::add(CancelSignal cancelled) {
  std::lock_guard lock(mutex_);
  auto token = next_++;
  requests_.emplace(token, std::move(cancelled));
  return token;
}

void StatelessRequests::remove(std::uint64_t token) {
  std::lock_guard lock(mutex_);
  requests_.erase(token);
}

// Swapping the map out lets the signals fire without the mutex held, so work they set off may call
// remove without deadlock. Such a remove then finds no entry, and erasing a missing key does
// nothing.
void StatelessRequests::cancel_all() {
  std::map<std::uint64_t, CancelSignal> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(requests_);
  }
  for (auto& [token, signal] : all) fire(signal);
}

std::size_t StatelessRequests::size() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

TransportReply StreamableHttp::payload_too_large() {
  TransportReply reply;
  reply.status = http::status::payload_too_large;
  reply.content_type = "text/plain";
  reply.body = "Payload Too Large: the request body is limited to " +
               std::to_string(kMaxRequestBody) + " bytes.";
  return reply;
}

TransportReply StreamableHttp::handle(const Request& request, asio::any_io_executor executor) {
  switch (request.method()) {
    case http::verb::post:
      return post(request, std::move(executor));
    case http::verb::get:
      return get(request);
    case http::verb::delete_:
      return remove(request);
    default: {
      auto reply =
          refusal(http::status::method_not_allowed, rpc::kSessionError, "Method not allowed.");
      reply.headers.emplace_back("Allow", "GET, POST, DELETE");
      return reply;
    }
  }
}

TransportReply StreamableHttp::post(const Request& request, asio::any_io_executor executor) {
  if (sessions_.is_shut_down()) {
    return refusal(http::status::service_unavailable, rpc::kSessionError,
                   "The server is shutting down.");
  }
  auto accept = header(request, "accept");
  if (!lists_media_type(accept, "application/json") ||
      !lists_media_type(accept, "text/event-stream")) {
    return refusal(http::status::not_acceptable, rpc::kSessionError,
                   "Not Acceptable: Client must accept both application/json and "
                   "text/event-stream");
  }
  if (!is_json_content(header(request, "content-type"))) {
    return refusal(http::status::unsupported_media_type, rpc::kSessionError,
                   "Unsupported Media Type: Content-Type must be application/json");
  }
  auto parsed = parse_json(request.body());
  if (!parsed) return refusal(http::status::bad_request, rpc::kParseError, "Parse error");
  if (parsed->is_array()) {
    return refusal(http::status::bad_request, rpc::kInvalidRequest,
                   "Invalid Request: send one JSON-RPC message per request");
  }
  auto read = read_message(*parsed);
  if (auto* error = std::get_if<json::object>(&read)) {
    return json_reply(http::status::bad_request, *error);
  }
  auto& message = std::get<Message>(read);

  auto profile = request_profile(request);
  if (!profile) {
    return json_reply(http::status::bad_request,
                      rpc_error(message.id, rpc::kInvalidRequest,
                                "Invalid Request: unknown tool profile. Use full or core."));
  }

  auto version_header = header(request, "mcp-protocol-version");
  bool has_version_header = has_header(request, "mcp-protocol-version");
  auto declared = declared_version(message);
  // Either sign is enough to choose the per-request path: a version in the body, or a header
  // naming such a revision. A request with only one of them must go there too, since per_request
  // is where the missing half is reported.
  if (declared || (has_version_header && is_per_request_version(version_header))) {
    return per_request(request, message, *profile, std::move(executor));
  }

  // initialize is handled before a session id is demanded below, as it is the call that hands the
  // id out. Sent along with an id it creates nothing: an unknown session gives 404, a known one
  // 400.
  if (message.kind == Message::Kind::request && message.method == "initialize") {
    if (has_header(request, "mcp-session-id")) {
      auto existing = sessions_.find(header(request, "mcp-session-id"));
      if (!existing) {
        return refusal(http::status::not_found, rpc::kSessionNotFound, "Session not found");
      }
      return json_reply(http::status::bad_request,
                        rpc_error(message.id, rpc::kInvalidRequest,
                                  "Invalid Request: the session is already initialized"));
    }
    auto version = negotiate_version(message.params.if_contains("protocolVersion"));
    auto session = sessions_.create(std::string(version), *profile);
    if (!session) {
      // create yields no session both after shutdown and when there is no room. Shutdown is asked
      // about again because it may have begun since the check at the top; only the busy case
      // invites a retry, after 1 second.
      if (sessions_.is_shut_down()) {
        return refusal(http::status::service_unavailable, rpc::kSessionError,
                       "The server is shutting down.");
      }
      auto reply = refusal(http::status::service_unavailable, rpc::kSessionError,
                           "Too many sessions are busy. Try again later.");
      reply.headers.emplace_back("Retry-After", "1");
      return reply;
    }
    auto reply = json_reply(http::status::ok, rpc_result(message.id, initialize_result(version)));
    reply.headers.emplace_back("Mcp-Session-Id", session->id());
    return reply;
  }

  if (has_version_header && !is_handshake_version(version_header)) {
    return unsupported_version(version_header);
  }
  if (!has_header(request, "mcp-session-id")) {
    return refusal(http::status::bad_request, rpc::kSessionError,
                   "Bad Request: Mcp-Session-Id header is required");
  }
  auto session = sessions_.find(header(request, "mcp-session-id"));
  if (!session || session->ended()) {
    return refusal(http::status::not_found, rpc::kSessionNotFound, "Session not found");
  }
  session->touch();

  switch (message.kind) {
    case Message::Kind::response:
      break;  // this server asks the client nothing
    case Message::Kind::notification:
      // id_key must be the same conversion spawn_answer uses for begin_request, or the
      // cancellation would not find its call. The client gets 202 whether or not a request
      // matched.
      if (message.method == "notifications/cancelled") {
        if (const auto* id = message.params.if_contains("requestId")) {
          session->cancel_request(id_key(*id));
        }
      }
      break;
    case Message::Kind::request: {
      RequestScope scope;
      scope.version = session->version();
      scope.cancelled = make_cancel_signal();
      return spawn_answer(std::move(message), std::move(scope), std::move(session), true,
                          std::move(executor));
    }
  }
  TransportReply accepted;
  accepted.status = http::status::accepted;
  return accepted;
}

TransportReply StreamableHttp::per_request(const Request& request, const Message& message,
                                           ToolProfile profile, asio::any_io_executor executor) {
  auto version_header = header(request, "mcp-protocol-version");
  auto declared = declared_version(message);
  auto mismatch = [](std::string text) {
    return refusal(http::status::bad_request, rpc::kHeaderMismatch, text);
  };
  if (message.kind == Message::Kind::response) {
    return refusal(http::status::bad_request, rpc::kInvalidRequest,
                   "Invalid Request: clients of this revision send no responses");
  }
  if (!has_header(request, "mcp-protocol-version")) {
    return mismatch("Header mismatch: MCP-Protocol-Version header is required");
  }
  if (!declared) {
    return mismatch("Header mismatch: the request declares no protocol version in _meta");
  }
  // Presence is tested before equality, so the refusal names the exact cause. Once the two are
  // equal, testing the body value for a known revision covers the header as well.
  if (*declared != version_header) {
    return mismatch("Header mismatch: MCP-Protocol-Version header value '" + shown(version_header) +
                    "' does not match body value '" + shown(*declared) + "'");
  }
  if (!is_per_request_version(*declared)) return unsupported_version(*declared);
  // A notification gets 202 and has no further effect on this path; it returns before the
  // Mcp-Method test, so it may omit that header.
  if (message.kind == Message::Kind::notification) {
    TransportReply accepted;
    accepted.status = http::status::accepted;
    return accepted;
  }
  if (!has_header(request, "mcp-method")) {
    return mismatch("Header mismatch: Mcp-Method header is required");
  }
  if (header(request, "mcp-method") != message.method) {
    return mismatch("Header mismatch: Mcp-Method header value '" +
                    shown(header(request, "mcp-method")) + "' does not match body value '" +
                    shown(message.method) + "'");
  }
  if (message.method == "tools/call") {
    const auto* name = message.params.if_contains("name");
    if (!has_header(request, "mcp-name")) {
      return mismatch("Header mismatch: Mcp-Name header is required");
    }
    auto decoded = decode_header_value(header(request, "mcp-name"));
    if (!decoded || !name || !name->is_string() || *decoded != name->get_string()) {
      return mismatch("Header mismatch: Mcp-Name header does not match the tool name");
    }
  }
  RequestScope scope;
  scope.version = *declared;
  scope.per_request = true;
  scope.cancelled = make_cancel_signal();
  // No session is passed, which makes spawn_answer build a server for this one call with the
  // requested profile. message is const here and is copied, so the coroutine does not depend on
  // the caller's object.
  return spawn_answer(message, std::move(scope), nullptr, true, std::move(executor), profile);
}

TransportReply StreamableHttp::spawn_answer(Message message, RequestScope scope,
                                            std::shared_ptr<Session> session, bool may_stream,
                                            asio::any_io_executor executor, ToolProfile profile) {
  auto key = id_key(message.id);
  // The id is registered before any work starts. begin_request refuses both for an ended session
  // and for an id still in use, and ended() decides between 404 and 400.
  if (session && !session->begin_request(key, scope.cancelled)) {
    if (session->ended()) {
      return refusal(http::status::not_found, rpc::kSessionNotFound, "Session not found");
    }
    return json_reply(http::status::bad_request,
                      rpc_error(message.id, rpc::kInvalidRequest,
                                "Invalid Request: a request with this id is still being answered"));
  }
  auto pending = std::make_shared<PendingAnswer>(executor);
  pending->cancelled = scope.cancelled;
  pending->per_request = scope.per_request;
  pending->may_stream = may_stream;
  std::shared_ptr<const EditorServer> stateless;
  std::shared_ptr<StatelessRequests> registry;
  std::uint64_t token = 0;
  // A session brings its own server. Without one, a fresh server is held by shared_ptr, and the
  // coroutine's copy keeps it alive until the answer is done. The registry is shared in the same
  // way, so remove works even if the StreamableHttp is gone by then.
  if (!session) {
    stateless = std::make_shared<const EditorServer>(bridge_, profile);
    registry = stateless_;
    token = registry->add(scope.cancelled);
  }

  // executor is the strand the caller waits on, so filling pending does not race with its reader.
  // The closure owns all it needs, since spawn_answer may return while the work still runs.
  asio::co_spawn(
      executor,
      [pending, session, stateless, registry, token, key, message = std::move(message),
       scope = std::move(scope)]() -> asio::awaitable<void> {
        const EditorServer& server = session ? session->handler() : *stateless;
        auto response = co_await answer_request(server, message, scope);
        // The id is released before the answer is published, so a client that reuses it after
        // reading the answer is not told it is still in use.
        if (session) session->end_request(key);
        if (registry) registry->remove(token);
        // On this path an unknown method turns the HTTP status into 404, while other JSON-RPC
        // errors keep 200. Answers within a session keep 200 even for an unknown method.
        if (scope.per_request) {
          const auto* error = response.if_contains("error");
          if (error && error->is_object()) {
            const auto* code = error->get_object().if_contains("code");
            if (code && code->is_int64() && code->get_int64() == rpc::kMethodNotFound) {
              pending->status = http::status::not_found;
            }
          }
        }
        // text must be set before the wake-up. cancel reaches only waits already begun, so a
        // caller that comes later has to look at text before it waits on ready, whose expiry does
        // not arrive by itself.
        pending->text = json_text(response);
        pending->ready.cancel();
      },
      asio::detached);

  TransportReply reply;
  reply.pending = std::move(pending);
  return reply;
}

TransportReply StreamableHttp::get(const Request& request) {
  auto version_header = header(request, "mcp-protocol-version");
  if (is_per_request_version(version_header)) {
    auto reply = refusal(http::status::method_not_allowed, rpc::kSessionError,
                         "Method not allowed: this revision opens no GET stream.");
    reply.headers.emplace_back("Allow", "POST");
    return reply;
  }
  if (!lists_media_type(header(request, "accept"), "text/event-stream")) {
    return refusal(http::status::not_acceptable, rpc::kSessionError,
                   "Not Acceptable: Client must accept text/event-stream");
  }
  if (has_header(request, "mcp-protocol-version") && !is_handshake_version(version_header)) {
    return unsupported_version(version_header);
  }
  if (!has_header(request, "mcp-session-id")) {
    return refusal(http::status::bad_request, rpc::kSessionError,
                   "Bad Request: Mcp-Session-Id header is required");
  }
  auto session = sessions_.find(header(request, "mcp-session-id"));
  if (!session) return refusal(http::status::not_found, rpc::kSessionNotFound, "Session not found");
  // open_stream gives nothing either for an ended session or while another stream is open, and
  // ended() separates the 404 from the 409.
  auto stream = session->open_stream();
  if (!stream) {
    if (session->ended()) {
      return refusal(http::status::not_found, rpc::kSessionNotFound, "Session not found");
    }
    return refusal(http::status::conflict, rpc::kSessionError,
                   "Conflict: Only one SSE stream is allowed per session");
  }
  // The connection keeps the stream open until stream_end fires; holding the session in the reply
  // keeps that object alive meanwhile.
  TransportReply reply;
  reply.stream_end = std::move(stream);
  reply.stream_session = std::move(session);
  return reply;
}

TransportReply StreamableHttp::remove(const Request& request) {
  auto version_header = header(request, "mcp-protocol-version");
  if (is_per_request_version(version_header)) {
    auto reply = refusal(http::status::method_not_allowed, rpc::kSessionError,
                         "Method not allowed: this revision has no sessions to end.");
    reply.headers.emplace_back("Allow", "POST");
    return reply;
  }
  if (has_header(request, "mcp-protocol-version") && !is_handshake_version(version_header)) {
    return unsupported_version(version_header);
  }
  if (!has_header(request, "mcp-session-id")) {
    return refusal(http::status::bad_request, rpc::kSessionError,
                   "Bad Request: Mcp-Session-Id header is required");
  }
  // close looks the session up and ends it in one call, so no separate find is needed; a false
  // result is answered as an unknown session.
  if (!sessions_.close(header(request, "mcp-session-id"))) {
    return refusal(http::status::not_found, rpc::kSessionNotFound, "Session not found");
  }
  TransportReply reply;
  reply.status = http::status::ok;
  return reply;
}

}  // namespace qm::mcp
