// The streamable-HTTP transport and the protocol handler, driven with request objects: no sockets.
#include "mcp/transport.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <thread>

#include "editor_stand_in.h"
#include "mcp/json_text.h"
#include "mcp/protocol.h"

namespace qm::mcp {
namespace {
namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace json = boost::json;
using Request = http::request<http::string_body>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// What a test sees of one exchange. When the transport defers its answer, status and body come
// from the pending slot, so they can differ from reply.status and reply.body, which stay as
// handle() returned them.
struct Answer {
  http::status status;
  json::value body;  // null when there is none, or when it is not JSON
  TransportReply reply;
};

class Transport : public ::testing::Test {
 public:
  void SetUp() override { editor.register_editor(); }

  // Builds a request that passes the header checks by default, so a test names only the headers it
  // wants to differ.
  static Request request(http::verb verb, std::string body, const Headers& headers = {}) {
    Request r{verb, "/mcp", 11};
    r.set(http::field::host, "127.0.0.1:17845");
    r.set(http::field::accept, "application/json, text/event-stream");
    r.set(http::field::content_type, "application/json");
    for (const auto& [k, v] : headers) {
      // set() replaces the default instead of adding a second field, so {"Accept",
      // "application/json"} leaves just that one media type. An empty value takes the header out.
      if (v.empty())
        r.erase(k);
      else
        r.set(k, v);
    }
    r.body() = std::move(body);
    // Derives Content-Length from the body, so it has to come after the body is assigned.
    r.prepare_payload();
    return r;
  }

  // Sends one request and waits (bounded) for its answer when it is still being worked out.
  Answer send(const Request& r) {
    Answer a;
    a.reply = transport.handle(r, io.get_executor());
    a.status = a.reply.status;
    std::string text = a.reply.body;
    // A pending slot means the answer is produced by work on io; without it the reply is already
    // final and the loop is skipped.
    if (auto& pending = a.reply.pending) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!pending->text && std::chrono::steady_clock::now() < deadline) {
        // An io_context that has run out of work stays stopped, and run_one_for() would then
        // return at once without running anything. restart() clears that state before each slice.
        io.restart();
        // Short slices let the loop look at the slot and the deadline between handlers.
        io.run_one_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(pending->text.has_value()) << "no answer within 5 s";
      // The check above does not end the test, so this return keeps the empty optional from being
      // read. The caller then gets the first reply's status and a null body.
      if (!pending->text) return a;
      a.status = pending->status;
      text = *pending->text;
    }
    // Text that does not parse leaves body null, which is why tests assert is_object() before they
    // look inside.
    if (auto parsed = parse_json(text)) a.body = *parsed;
    return a;
  }

  Answer post(const json::value& message, Headers headers = {}) {
    return send(request(http::verb::post, json_text(message), headers));
  }

  // Performs the handshake and returns the session id from the response headers, for use with
  // in_session(). If the header is missing, the test is marked as failed but continues with an
  // empty id.
  std::string initialize(std::string_view version = "2025-11-25") {
    auto a = post(json::parse(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" +
        std::string(version) + R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"));
    EXPECT_EQ(a.status, http::status::ok);
    for (const auto& [k, v] : a.reply.headers) {
      if (k == "Mcp-Session-Id") return v;
    }
    ADD_FAILURE() << "no session id";
    return {};
  }

  // Splices params in as raw JSON text, so it must be valid JSON by itself; json::parse throws
  // otherwise. The method is not escaped either. The id is a number here, so tests that need a
  // string id write the message out.
  static json::value rpc(std::string_view method, std::string_view params = "{}", int id = 1) {
    return json::parse(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" +
                       std::string(method) + R"(","params":)" + std::string(params) + "}");
  }

  // The version is fixed and matches the default of initialize(). A test that negotiates another
  // version or leaves the header out has to build its own list.
  static Headers in_session(const std::string& id) {
    return {{"Mcp-Session-Id", id}, {"MCP-Protocol-Version", "2025-11-25"}};
  }

  // at() throws when there is no error member, so a response that wrongly succeeds fails the test
  // here instead of giving a made-up code.
  static std::int64_t error_code(const json::value& body) {
    return body.at("error").at("code").as_int64();
  }

  // The order of these members matters: editor and transport are constructed from bridge, so it
  // comes before them. Destruction runs in reverse, so both are gone before bridge and io are.
  asio::io_context io;
  editor::EditorBridge bridge;
  testing::EditorStandIn editor{bridge};
  StreamableHttp transport{bridge};
};

// A null requested version means that protocolVersion is left out of the params altogether.
struct VersionCase {
  const char* requested;
  const char* answered;
};

class Negotiation : public Transport, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(Negotiation, AnswersWithTheNewestTheClientSupports) {
  const auto& c = GetParam();
  // Only the version member differs between the two forms, so the null case tests its absence and
  // not some other gap in the params.
  std::string params = c.requested
                           ? std::string(R"({"protocolVersion":")") + c.requested +
                                 R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}})"
                           : R"({"capabilities":{},"clientInfo":{"name":"t","version":"1"}})";
  auto a = post(rpc("initialize", params));
  ASSERT_EQ(a.status, http::status::ok);
  EXPECT_EQ(a.body.at("result").at("protocolVersion").as_string(), c.answered);
}

// A version the handshake serves is answered with itself. An older, a future or an absent one gets
// 2025-11-25 and still status 200, leaving the client to decide whether to go on.
INSTANTIATE_TEST_SUITE_P(Versions, Negotiation,
                         ::testing::Values(VersionCase{"2025-03-26", "2025-03-26"},
                                           VersionCase{"2025-06-18", "2025-06-18"},
                                           VersionCase{"2025-11-25", "2025-11-25"},
                                           VersionCase{"2024-11-05", "2025-11-25"},
                                           VersionCase{"2099-01-01", "2025-11-25"},
                                           VersionCase{nullptr, "2025-11-25"}));

// Compares the whole result as text, so an added capability, a changed instruction or a new
// version number must be changed here too. The requested 2025-06-18 is not the fallback, which
// shows that it was really negotiated.
TEST_F(Transport, InitializeResultIsExactlyTheServerInformation) {
  auto a = post(rpc(
      "initialize",
      R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}})"));
  EXPECT_EQ(
      json_text(a.body.at("result")),
      R"({"capabilities":{"tools":{}},"instructions":"Use get_editor_state to read the open QuillMote canvas before editing. Use get_motion_design_skill for animation guidance. MCP cannot export files. Use the editor to export.","protocolVersion":"2025-06-18","serverInfo":{"name":"quillmote-desktop","version":"0.1.5"}})");
}

// The id is kept as JSON text so that one field can express null, a number and a string: the
// string a is written with its quotes, as "\"a\"".
struct MalformedCase {
  const char* what;
  std::string body;
  http::status status;
  int code;
  const char* id;  // JSON text of the id in the error response
};

class Malformed : public Transport, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(Malformed, IsRefusedWithTheJsonRpcError) {
  const auto& c = GetParam();
  // Opens a valid session first, so that the refusal comes from the message and not from a missing
  // session id.
  auto id = initialize();
  auto a = send(request(http::verb::post, c.body, in_session(id)));
  EXPECT_EQ(a.status, c.status) << c.what;
  // Stops here if the body is not an object, since the lookups below would throw on it.
  ASSERT_TRUE(a.body.is_object()) << c.what;
  EXPECT_EQ(error_code(a.body), c.code) << c.what;
  EXPECT_EQ(json_text(a.body.at("id")), c.id) << c.what;
}

// Text that cannot be parsed gives -32700 and a null id. JSON that parses but is no valid message
// gives -32600 and repeats the id if it can be used: 7 comes back as 7, while {"x":1} is neither
// string nor number and becomes null. Every case is also a 400 at the HTTP level.
INSTANTIATE_TEST_SUITE_P(
    Messages, Malformed,
    ::testing::Values(
        MalformedCase{"not JSON", "{\"jsonrpc\":", http::status::bad_request, -32700, "null"},
        MalformedCase{"empty body", "", http::status::bad_request, -32700, "null"},
        MalformedCase{"invalid UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\"}",
                      http::status::bad_request, -32700, "null"},
        MalformedCase{"not an object", "42", http::status::bad_request, -32600, "null"},
        MalformedCase{"a batch", "[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]",
                      http::status::bad_request, -32600, "null"},
        MalformedCase{"wrong jsonrpc", R"({"jsonrpc":"1.0","id":7,"method":"ping"})",
                      http::status::bad_request, -32600, "7"},
        MalformedCase{"method not a string", R"({"jsonrpc":"2.0","id":"a","method":5})",
                      http::status::bad_request, -32600, "\"a\""},
        MalformedCase{"params not an object",
                      R"({"jsonrpc":"2.0","id":2,"method":"ping","params":[1]})",
                      http::status::bad_request, -32600, "2"},
        MalformedCase{"id not usable", R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})",
                      http::status::bad_request, -32600, "null"},
        MalformedCase{"neither method nor result", R"({"jsonrpc":"2.0","id":3})",
                      http::status::bad_request, -32600, "3"}));

TEST_F(Transport, SessionsAreIssuedAtInitializeAndRequiredAfterwards) {
  // The two failures are kept apart: no session header is a 400, while an id that names no live
  // session is a 404.
  auto missing = post(rpc("ping"));
  EXPECT_EQ(missing.status, http::status::bad_request);
  auto unknown = post(rpc("ping"), in_session("00000000-0000-4000-8000-000000000000"));
  EXPECT_EQ(unknown.status, http::status::not_found);

  auto id = initialize();
  // 36 is the length of a UUID in text form, 32 hex digits and 4 hyphens, like the made-up id
  // above.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_NE(id, initialize()) << "every initialize opens its own session";
  auto ping = post(rpc("ping"), in_session(id));
  EXPECT_EQ(ping.status, http::status::ok);
  EXPECT_EQ(json_text(ping.body), R"({"id":1,"jsonrpc":"2.0","result":{}})");

  // A handshake cannot be repeated inside a session; a client that wants a new one leaves the
  // session header out.
  auto again = post(rpc("initialize", R"({"protocolVersion":"2025-11-25"})"), in_session(id));
  EXPECT_EQ(again.status, http::status::bad_request);

  // Deleting takes effect at once: the same id then gives 404 for a ping and for a second delete.
  // A delete that names no session is a 400, as with a post.
  auto ended = send(request(http::verb::delete_, "", in_session(id)));
  EXPECT_EQ(ended.status, http::status::ok);
  EXPECT_EQ(post(rpc("ping"), in_session(id)).status, http::status::not_found);
  EXPECT_EQ(send(request(http::verb::delete_, "", in_session(id))).status, http::status::not_found);
  EXPECT_EQ(send(request(http::verb::delete_, "")).status, http::status::bad_request);
}

TEST_F(Transport, ProtocolVersionHeaderMustBeOneServed) {
  auto id = initialize();
  // The last value shows the contrast with the handshake, where 2099-01-01 falls back to
  // 2025-11-25. In the header of a later request it is an error, since the version has been
  // settled by then.
  for (const char* bad : {"1900-01-01", "not-a-version", "2099-01-01"}) {
    auto a = post(rpc("tools/list"), {{"Mcp-Session-Id", id}, {"MCP-Protocol-Version", bad}});
    EXPECT_EQ(a.status, http::status::bad_request) << bad;
    EXPECT_EQ(error_code(a.body), -32022) << bad;
  }
  // Without the header the session's negotiated version applies.
  auto a = post(rpc("ping"), {{"Mcp-Session-Id", id}});
  EXPECT_EQ(a.status, http::status::ok);
}

TEST_F(Transport, ContentTypeAndAcceptAreChecked) {
  auto id = initialize();
  // Accept must list both JSON and the event stream on a post. JSON alone gives 406, even for a
  // ping that is answered with plain JSON.
  EXPECT_EQ(post(rpc("ping"), {{"Mcp-Session-Id", id}, {"Accept", "application/json"}}).status,
            http::status::not_acceptable);
  EXPECT_EQ(post(rpc("ping"), {{"Mcp-Session-Id", id}, {"Content-Type", "text/plain"}}).status,
            http::status::unsupported_media_type);
  // Parameters after the media type do not count against it, so a charset is accepted.
  EXPECT_EQ(post(rpc("ping"),
                 {{"Mcp-Session-Id", id}, {"Content-Type", "application/json; charset=utf-8"}})
                .status,
            http::status::ok);
  // The session is valid, so the 405 is about the verb alone.
  EXPECT_EQ(send(request(http::verb::put, "", in_session(id))).status,
            http::status::method_not_allowed);
}

TEST_F(Transport, UndeclaredCapabilitiesAreMethodNotFound) {
  auto id = initialize();
  // The session revision reports an unknown method inside a 200 response, unlike the per-request
  // revision, which uses 404. The last method in the list exists only in that other revision.
  for (const char* method : {"prompts/list", "resources/list", "resources/templates/list",
                             "completion/complete", "logging/setLevel", "server/discover"}) {
    auto a = post(rpc(method), in_session(id));
    EXPECT_EQ(a.status, http::status::ok) << method;
    EXPECT_EQ(error_code(a.body), -32601) << method;
    EXPECT_EQ(a.body.at("error").at("message").as_string(),
              std::string("Method not found: ") + method);
  }
}

TEST_F(Transport, NotificationsAndResponsesAreAccepted) {
  auto id = initialize();
  auto initialized = json::parse(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  // A notification has no id to answer, so the reply is a bare 202.
  EXPECT_EQ(post(initialized, in_session(id)).status, http::status::accepted);
  // Nothing had asked for a response with id 5, yet it is accepted and not reported as an error.
  auto response = json::parse(R"({"jsonrpc":"2.0","id":5,"result":{}})");
  EXPECT_EQ(post(response, in_session(id)).status, http::status::accepted);
}

TEST_F(Transport, ToolCallsAreRelayedAndNeverProtocolErrors) {
  auto id = initialize();
  // The arguments go in as b, a and come back as a, b, so the expected text relies on sorted keys.
  // The text item holds the same JSON as structuredContent, escaped as a string.
  auto echoed =
      post(rpc("tools/call", R"({"name":"echo","arguments":{"b":1,"a":2}})"), in_session(id));
  EXPECT_EQ(
      json_text(echoed.body.at("result")),
      R"({"content":[{"text":"{\"input\":{\"a\":2,\"b\":1}}","type":"text"}],"isError":false,"structuredContent":{"input":{"a":2,"b":1}}})");
  // A call without arguments reaches the editor with an empty object as its input.
  auto bare = post(rpc("tools/call", R"({"name":"echo"})"), in_session(id));
  EXPECT_EQ(bare.body.at("result").at("content").at(0).at("text").as_string(), R"({"input":{}})");
  // An unknown tool gives a normal result with isError set, not a JSON-RPC error member, so the
  // calling model can read the reason.
  auto unknown = post(rpc("tools/call", R"({"name":"nope","arguments":{}})"), in_session(id));
  EXPECT_EQ(
      json_text(unknown.body.at("result")),
      R"({"content":[{"text":"The editor does not provide this tool.","type":"text"}],"isError":true})");
  // The two calls are the echo with arguments and the bare echo.
  EXPECT_EQ(editor.calls(), 2u) << "an unknown tool never reaches the editor";
}

TEST_F(Transport, CancellationNotificationCancelsTheNamedRequest) {
  auto id = initialize();
  // Calls handle() directly because send() would wait for an answer that this tool does not give,
  // and the test needs to act while the call is open.
  auto call = transport.handle(
      request(http::verb::post, json_text(rpc("tools/call", R"({"name":"silent"})", 42)),
              in_session(id)),
      io.get_executor());
  // The loop below runs io until the editor has received the call, so the cancellation meets a
  // call that is really in progress.
  ASSERT_TRUE(call.pending);
  while (editor.calls() == 0) io.run_one_for(std::chrono::milliseconds(10));
  // A cancellation naming another id changes nothing.
  auto other = json::parse(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"42"}})");
  EXPECT_EQ(post(other, in_session(id)).status, http::status::accepted);
  // Gives a wrongly matched cancellation time to show up before the slot is checked.
  io.run_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(call.pending->text);
  auto cancel = json::parse(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":42,"reason":"x"}})");
  // The notification gets its own 202; the outcome of the call arrives separately in the pending
  // slot of the first request.
  EXPECT_EQ(post(cancel, in_session(id)).status, http::status::accepted);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!call.pending->text && std::chrono::steady_clock::now() < deadline)
    io.run_one_for(std::chrono::milliseconds(10));
  // Must be an ASSERT, as the text is dereferenced next and is empty if the deadline passed.
  ASSERT_TRUE(call.pending->text);
  EXPECT_EQ(
      *call.pending->text,
      R"({"id":42,"jsonrpc":"2.0","result":{"content":[{"text":"The tool call was cancelled.","type":"text"}],"isError":true}})");
  EXPECT_TRUE(editor.wait_for_messages(2, std::chrono::seconds(2)));
  EXPECT_EQ(editor.cancels(), 1u);
  // A cancelled call must not leave its entry behind in the bridge.
  EXPECT_EQ(bridge.pending_count(), 0u);
}

TEST_F(Transport, ARequestIdInUseIsRefused) {
  auto id = initialize();
  // This call stays open and so keeps id 9 in use while the ping below tries the same id.
  auto first = transport.handle(
      request(http::verb::post, json_text(rpc("tools/call", R"({"name":"silent"})", 9)),
              in_session(id)),
      io.get_executor());
  // A ping with a free id would get a 200, so the refusal can only come from the shared id, even
  // though the two methods differ.
  auto second = post(rpc("ping", "{}", 9), in_session(id));
  EXPECT_EQ(second.status, http::status::bad_request);
  EXPECT_EQ(error_code(second.body), -32600);
  // Ending the session cancels what it still runs.
  EXPECT_EQ(send(request(http::verb::delete_, "", in_session(id))).status, http::status::ok);
  while (!first.pending->text) io.run_one_for(std::chrono::milliseconds(10));
  // Looks for the message alone because the slot holds the full JSON-RPC response around it.
  EXPECT_NE(first.pending->text->find("The tool call was cancelled."), std::string::npos);
}

TEST_F(Transport, OneServerStreamPerSessionUntilTheSessionEnds) {
  auto id = initialize();
  Headers get_headers = in_session(id);
  // Replaces the default Accept set by request(), so the stream type alone is enough for a get.
  get_headers.emplace_back("Accept", "text/event-stream");
  auto stream = send(request(http::verb::get, "", get_headers));
  ASSERT_TRUE(stream.reply.stream_end);
  // The first stream is still open, so a second one for the same session is a conflict.
  EXPECT_EQ(send(request(http::verb::get, "", get_headers)).status, http::status::conflict);
  EXPECT_EQ(send(request(http::verb::get, "", {{"Accept", "text/event-stream"}})).status,
            http::status::bad_request);
  // The stream is still open here too, yet the answer is 406 and not 409: Accept is checked before
  // the conflict.
  Headers json_only = in_session(id);
  json_only.emplace_back("Accept", "application/json");
  EXPECT_EQ(send(request(http::verb::get, "", json_only)).status, http::status::not_acceptable)
      << "a stream needs text/event-stream in Accept";
  bool ended = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await stream.reply.stream_end->wait();
        ended = true;
      },
      asio::detached);
  // Shows that the wait does not finish by itself, so that ended turning true later can be put
  // down to shutdown().
  io.run_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ended);
  transport.shutdown();
  io.run_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(ended);
  // After shutdown no new session can be opened; the handshake gets a 503.
  EXPECT_EQ(post(rpc("initialize", R"({"protocolVersion":"2025-11-25"})")).status,
            http::status::service_unavailable);
}

// Requests of the per-request revision: no session, version and method in headers and `_meta`.
Headers per_request(std::string method, std::string version = "2026-07-28") {
  // A tools/call also needs Mcp-Name, which is left to the caller because the other methods go
  // without it.
  return {{"MCP-Protocol-Version", version}, {"Mcp-Method", std::move(method)}};
}

// Builds a message of this revision, with the version inside the params. Here params_members is a
// bare list of members without braces: "name":"echo" becomes {"_meta":{...},"name":"echo"}.
json::value modern(std::string_view method, std::string params_members,
                   std::string version = "2026-07-28", int id = 1) {
  std::string meta =
      R"("_meta":{"io.modelcontextprotocol/protocolVersion":")" + version +
      R"(","io.modelcontextprotocol/clientInfo":{"name":"t","version":"1"},"io.modelcontextprotocol/clientCapabilities":{}})";
  // The comma is added only when members follow, as a trailing one would make the JSON invalid.
  std::string params = "{" + meta + (params_members.empty() ? "" : "," + params_members) + "}";
  return Transport::rpc(method, params, id);
}

TEST_F(Transport, PerRequestRevisionIsServedWithoutSessions) {
  auto headers = per_request("tools/call");
  headers.emplace_back("Mcp-Name", "echo");
  auto a = post(modern("tools/call", R"("name":"echo","arguments":{"x":1})"), headers);
  EXPECT_EQ(a.status, http::status::ok);
  // Results of this revision carry a resultType, which session results lack.
  EXPECT_EQ(a.body.at("result").at("resultType").as_string(), "complete");
  EXPECT_EQ(a.body.at("result").at("isError").as_bool(), false);
  EXPECT_EQ(transport.sessions().size(), 0u);

  auto encoded = per_request("tools/call");
  // The name may arrive wrapped as base64. It has to be decoded before it is compared with the
  // name in the params, or this request would be refused as a mismatch.
  encoded.emplace_back("Mcp-Name", "=?base64?ZWNobw==?=");
  EXPECT_EQ(post(modern("tools/call", R"("name":"echo")"), encoded).status, http::status::ok);

  auto discover = post(modern("server/discover", ""), per_request("server/discover"));
  // Lists only the per-request version; the versions served through the handshake are left out.
  EXPECT_EQ(json_text(discover.body.at("result").at("supportedVersions")), R"(["2026-07-28"])");
  EXPECT_EQ(discover.body.at("result").at("serverInfo").at("name").as_string(),
            "quillmote-desktop");

  // The same error code as in a session, but here the HTTP status reports it too, as 404.
  auto unknown = post(modern("prompts/list", ""), per_request("prompts/list"));
  EXPECT_EQ(unknown.status, http::status::not_found);
  EXPECT_EQ(error_code(unknown.body), -32601);

  auto stray_session = per_request("ping");
  stray_session.emplace_back("Mcp-Session-Id", "whatever");
  EXPECT_EQ(post(modern("ping", ""), stray_session).status, http::status::ok)
      << "a session id is ignored in this revision";
  // There is no session to attach a stream to, so a get is refused by its verb.
  EXPECT_EQ(send(request(http::verb::get, "", per_request("ping"))).status,
            http::status::method_not_allowed);
}

// The headers are the full set sent on top of the defaults, and meta_version goes into the body,
// so a case can make the two disagree or leave one out.
struct HeaderCase {
  const char* what;
  Headers headers;
  std::string meta_version;
  int code;
};

class PerRequestHeaders : public Transport, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(PerRequestHeaders, MismatchesAreRefused) {
  const auto& c = GetParam();
  auto a = post(modern("tools/call", R"("name":"echo")", c.meta_version), c.headers);
  EXPECT_EQ(a.status, http::status::bad_request) << c.what;
  ASSERT_TRUE(a.body.is_object()) << c.what;
  EXPECT_EQ(error_code(a.body), c.code) << c.what;
  // A refused request must stop before the tool runs, since a call could change the open project.
  EXPECT_EQ(editor.calls(), 0u) << c.what;
}

// -32020 means that a header is missing or differs from the body, -32022 that both agree on a
// version not served this way. So 2025-11-25 against 2026-07-28 gives -32020, while 2025-11-25 in
// both places gives -32022, although sessions do serve that version.
INSTANTIATE_TEST_SUITE_P(
    Requests, PerRequestHeaders,
    ::testing::Values(HeaderCase{"no version header",
                                 {{"Mcp-Method", "tools/call"}, {"Mcp-Name", "echo"}},
                                 "2026-07-28",
                                 -32020},
                      HeaderCase{"header and _meta disagree",
                                 {{"MCP-Protocol-Version", "2025-11-25"},
                                  {"Mcp-Method", "tools/call"},
                                  {"Mcp-Name", "echo"}},
                                 "2026-07-28",
                                 -32020},
                      HeaderCase{"no method header",
                                 {{"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Name", "echo"}},
                                 "2026-07-28",
                                 -32020},
                      HeaderCase{"method header differs",
                                 {{"MCP-Protocol-Version", "2026-07-28"},
                                  {"Mcp-Method", "tools/list"},
                                  {"Mcp-Name", "echo"}},
                                 "2026-07-28",
                                 -32020},
                      HeaderCase{
                          "no name header",
                          {{"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", "tools/call"}},
                          "2026-07-28",
                          -32020},
                      HeaderCase{"name header differs",
                                 {{"MCP-Protocol-Version", "2026-07-28"},
                                  {"Mcp-Method", "tools/call"},
                                  {"Mcp-Name", "fail"}},
                                 "2026-07-28",
                                 -32020},
                      HeaderCase{"unsupported version",
                                 {{"MCP-Protocol-Version", "2030-01-01"},
                                  {"Mcp-Method", "tools/call"},
                                  {"Mcp-Name", "echo"}},
                                 "2030-01-01",
                                 -32022},
                      HeaderCase{"a handshake version in _meta",
                                 {{"MCP-Protocol-Version", "2025-11-25"},
                                  {"Mcp-Method", "tools/call"},
                                  {"Mcp-Name", "echo"}},
                                 "2025-11-25",
                                 -32022}));

// A plain value passes through unchanged; only the =?base64?...?= form is decoded. Content that is
// not base64 gives nullopt, so a caller can tell a bad header from an empty one.
TEST(HeaderValues, Base64SentinelIsDecoded) {
  EXPECT_EQ(decode_header_value("us-west1"), "us-west1");
  EXPECT_EQ(decode_header_value("=?base64?SGVsbG8sIOS4lueVjA==?="),
            "Hello, \xe4\xb8\x96\xe7\x95\x8c");
  // Outer spaces survive in this form, whereas HTTP drops them around a plain header value.
  EXPECT_EQ(decode_header_value("=?base64?IHBhZGRlZCA=?="), " padded ");
  EXPECT_EQ(decode_header_value("=?base64?@@@?="), std::nullopt);
}

}  // namespace
}  // namespace qm::mcp

namespace qm::mcp {
namespace {

// The protocol handler alone: one message in, one response object out.
class Protocol : public ::testing::Test {
 protected:
  // Runs one message through the handler without HTTP, so there are no headers, sessions or status
  // codes to consider. The flag picks the revision, and the version is set to match it.
  json::object answer(std::string_view message_text, bool per_request = false) {
    // The text must be a valid message; malformed input is covered by the transport tests, and
    // std::get below would throw on it.
    auto read = read_message(json::parse(message_text));
    EXPECT_TRUE(std::holds_alternative<Message>(read)) << message_text;
    RequestScope scope;
    scope.version = per_request ? "2026-07-28" : "2025-11-25";
    scope.per_request = per_request;
    scope.cancelled = make_cancel_signal();
    std::optional<json::object> out;
    asio::co_spawn(io, answer_request(server, std::get<Message>(read), scope),
                   [&](std::exception_ptr, json::object response) { out = std::move(response); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Bounded like send(), so a handler that never answers fails the test and does not hang it.
    while (!out && std::chrono::steady_clock::now() < deadline) {
      io.restart();
      io.run_one_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(out) << message_text;
    // After a timeout this gives an empty object, and the caller's own lookups then fail without
    // reading an empty optional.
    return out.value_or(json::object());
  }

  static std::int64_t error_of(const json::object& response) {
    return response.at("error").at("code").as_int64();
  }

  asio::io_context io;
  editor::EditorBridge bridge;
  testing::EditorStandIn editor{bridge};
  EditorServer server{bridge};
};

TEST_F(Protocol, AnswersEachMethodAsDeclared) {
  // Registers an empty catalogue, which is why the list below has no tools and why even echo is
  // unknown at the end.
  editor.register_editor(json::array());
  EXPECT_EQ(json_text(answer(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")),
            R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(json_text(answer(R"({"jsonrpc":"2.0","id":"p","method":"ping"})", true)),
            R"({"id":"p","jsonrpc":"2.0","result":{"resultType":"complete"}})");
  // The unknown cursor is ignored and not refused.
  EXPECT_EQ(json_text(answer(
                R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"cursor":"x"}})")),
            R"({"id":2,"jsonrpc":"2.0","result":{"tools":[]}})");
  EXPECT_EQ(
      json_text(answer(R"({"jsonrpc":"2.0","id":3,"method":"resources/read"})")),
      R"({"error":{"code":-32601,"message":"Method not found: resources/read"},"id":3,"jsonrpc":"2.0"})");
  // A missing name and arguments of the wrong type are faults in the params, so they give a
  // JSON-RPC error, unlike an unknown tool.
  EXPECT_EQ(error_of(answer(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{}})")),
            -32602);
  EXPECT_EQ(
      error_of(answer(
          R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"x","arguments":[1]}})")),
      -32602);
  EXPECT_EQ(error_of(answer(R"({"jsonrpc":"2.0","id":6,"method":"initialize","params":{}})", true)),
            -32601)
      << "the per-request revision has no handshake";
  // Null arguments count as absent. The call passes the params check that [1] fails above, and
  // gets as far as the lookup of the tool.
  auto call = answer(
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"echo","arguments":null}})");
  EXPECT_EQ(
      json_text(call.at("result")),
      R"({"content":[{"text":"The editor does not provide this tool.","type":"text"}],"isError":true})");
}

TEST_F(Protocol, ImagesPassOnlyForTheToolTheCatalogueMarks) {
  const char* capture =
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"preview",)"
      R"("arguments":{"action":"capture"}}})";
  const char* refused =
      R"({"content":[{"text":"MCP only returns images for preview capture. Export files from the editor.","type":"text"}],"isError":true})";
  // The stand-in's own catalogue marks its preview; agents see the other hints only.
  editor.register_editor();
  // Index 4 is the place of preview in the default catalogue; the same index is used below to
  // remove its mark.
  auto listed = answer(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_EQ(json_text(listed.at("result").at("tools").at(4)),
            R"({"annotations":{"readOnlyHint":false,"untrustedContentHint":true},)"
            R"("description":"Answers with one image.","inputSchema":{"properties":{},)"
            R"("type":"object"},"name":"preview"})");
  // The image is the second content item, so index 1 is checked.
  auto allowed = answer(capture);
  EXPECT_EQ(json_text(allowed.at("result").at("content").at(1)),
            R"({"data":"iVBORw0KGgo=","mimeType":"image/png","type":"image"})");

  // The same tool name without the mark gets no allowance.
  json::array unmarked = testing::EditorStandIn::default_tools();
  unmarked[4].as_object().erase("annotations");
  // Registering again replaces the catalogue for the same server, so the permission must follow
  // the current registration and not an earlier one.
  editor.register_editor(std::move(unmarked));
  EXPECT_EQ(json_text(answer(capture).at("result")), refused);
}

// This fixture registers nothing by itself, so the listing starts without a catalogue and has to
// wait for one. The delay of 200 ms is well inside the 5 s that answer() allows.
TEST_F(Protocol, ToolListingIsReleasedByARegistration) {
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    editor.register_editor();
  });
  auto listed = answer(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  // Must come before the thread object is destroyed, as destroying a joinable thread ends the
  // program.
  late.join();
  // An answer given before the registration could not hold these tools, so the count shows that
  // the listing waited.
  EXPECT_EQ(listed.at("result").at("tools").as_array().size(), 6u);
  EXPECT_FALSE(listed.at("result").as_object().contains("nextCursor"));
}

}  // namespace
}  // namespace qm::mcp

namespace qm::mcp {
namespace {

// The version literal is split in two because a hex escape takes every hex digit after it: \xcf
// followed directly by 4 would be read as one escape that is too large for a char.
TEST_F(Transport, HeaderBytesThatAreNotTextStayOutOfTheJsonAnswer) {
  // Found by the fuzz target: a version header with bytes that are not UTF-8 was echoed into
  // the error message, which made the answer invalid JSON.
  auto a = post(modern("tools/call", R"("name":"echo")"), {{"MCP-Protocol-Version",
                                                            "1\xd0\xcf"
                                                            "4-07-28"},
                                                           {"Mcp-Method", "tools/call"},
                                                           {"Mcp-Name", "echo"}});
  EXPECT_EQ(a.status, http::status::bad_request);
  // The body is an object only if the answer parsed, so this is the actual check; the raw text is
  // printed when it fails.
  ASSERT_TRUE(a.body.is_object()) << a.reply.body;
  EXPECT_EQ(error_code(a.body), -32020);
  auto b = post(rpc("tools/list"),
                {{"Mcp-Session-Id", initialize()}, {"MCP-Protocol-Version", "\xff\xfe"}});
  ASSERT_TRUE(b.body.is_object()) << b.reply.body;
  EXPECT_EQ(b.body.at("error").at("data").at("requested").as_string(), "??");
}

}  // namespace
}  // namespace qm::mcp
