// The agent endpoint over real loopback sockets: the gate, routing, body limit, keep-alive,
// event streams and shutdown.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <thread>

#include "endpoint_fixture.h"

namespace qm::mcp::testing {
namespace {
namespace http = boost::beast::http;
namespace json = boost::json;

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";

class Endpoint : public ::testing::Test {
 protected:
  void SetUp() override { editor.register_editor(); }

  // Opens a session and returns its id.
  std::string open_session(RawClient& client) {
    auto res = client.exchange(http_post(server.host(), kInitialize));
    EXPECT_TRUE(res && res->result() == http::status::ok);
    return res ? std::string((*res)["Mcp-Session-Id"]) : std::string();
  }

  editor::EditorBridge bridge;
  EditorStandIn editor{bridge};
  RunningEndpoint server{bridge};
};

struct GateCase {
  const char* what;
  std::string request;  // with HOST and TOKEN placeholders
  http::status status;
};

std::string fill(std::string text, const std::string& host) {
  auto replace = [&](const std::string& from, const std::string& to) {
    for (auto pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
      text.replace(pos, from.size(), to);
    }
  };
  replace("HOST", host);
  replace("TOKEN", kTestToken);
  return text;
}

class Gate : public Endpoint, public ::testing::WithParamInterface<GateCase> {};

TEST_P(Gate, AnswersInTheOrderHostOriginBearer) {
  const auto& c = GetParam();
  RawClient client(server.port());
  auto res = client.exchange(fill(c.request, server.host()));
  ASSERT_TRUE(res) << c.what;
  EXPECT_EQ(res->result(), c.status) << c.what;
  if (c.status == http::status::forbidden || c.status == http::status::unauthorized ||
      c.status == http::status::not_found) {
    EXPECT_EQ(res->body(), "") << c.what;
  }
  if (c.status == http::status::unauthorized) {
    EXPECT_EQ((*res)[http::field::www_authenticate], "Bearer") << c.what;
  }
  EXPECT_EQ(server.stats()->sessions(), c.status == http::status::ok ? 1u : 0u)
      << c.what << ": a refused request leaves no state behind";
}

const std::string kPing =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})";
std::string raw(std::string head_lines, std::string target = "/mcp", std::string version = "1.1") {
  return "POST " + target + " HTTP/" + version + "\r\n" + head_lines +
         "Content-Type: application/json\r\nAccept: application/json, "
         "text/event-stream\r\nContent-Length: " +
         std::to_string(kPing.size()) + "\r\n\r\n" + kPing;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Gate,
    ::testing::Values(
        GateCase{"correct", raw("Host: HOST\r\nAuthorization: Bearer TOKEN\r\n"), http::status::ok},
        GateCase{"query string", raw("Host: HOST\r\nAuthorization: Bearer TOKEN\r\n", "/mcp?x=1"),
                 http::status::ok},
        GateCase{"lower-case scheme", raw("Host: HOST\r\nAuthorization: bearer TOKEN\r\n"),
                 http::status::unauthorized},
        GateCase{"two spaces", raw("Host: HOST\r\nAuthorization: Bearer  TOKEN\r\n"),
                 http::status::unauthorized},
        GateCase{"trailing space", raw("Host: HOST\r\nAuthorization: Bearer TOKEN \r\n"),
                 http::status::unauthorized},
        GateCase{"other token",
                 raw("Host: HOST\r\nAuthorization: Bearer 5b6e1f2a3c4d4e5f8a9b0c1d2e3f4a5c\r\n"),
                 http::status::unauthorized},
        GateCase{"no token", raw("Host: HOST\r\n"), http::status::unauthorized},
        GateCase{"empty origin", raw("Host: HOST\r\nOrigin: \r\nAuthorization: Bearer TOKEN\r\n"),
                 http::status::forbidden},
        GateCase{"origin null",
                 raw("Host: HOST\r\nOrigin: null\r\nAuthorization: Bearer TOKEN\r\n"),
                 http::status::forbidden},
        GateCase{"localhost", raw("Host: localhost:17845\r\nAuthorization: Bearer TOKEN\r\n"),
                 http::status::forbidden},
        GateCase{"HTTP/1.0 without host", raw("Authorization: Bearer TOKEN\r\n", "/mcp", "1.0"),
                 http::status::forbidden},
        GateCase{"wrong host and token", raw("Host: evil.example\r\nAuthorization: Bearer x\r\n"),
                 http::status::forbidden},
        GateCase{"two credentials, first decides",
                 raw("Host: HOST\r\nAuthorization: Bearer TOKEN\r\nAuthorization: x\r\n"),
                 http::status::ok},
        GateCase{"authorized, other path",
                 raw("Host: HOST\r\nAuthorization: Bearer TOKEN\r\n", "/"),
                 http::status::not_found},
        GateCase{"authorized, trailing slash",
                 raw("Host: HOST\r\nAuthorization: Bearer TOKEN\r\n", "/mcp/"),
                 http::status::not_found},
        GateCase{"unauthorized, other path", raw("Host: HOST\r\n", "/"),
                 http::status::unauthorized}));

std::string padded_initialize(std::size_t size) {
  std::string head =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","pad":")";
  std::string tail = R"("}})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST_F(Endpoint, BodyOfExactlyTheLimitPassesOneByteMoreIsRefused) {
  {
    RawClient client(server.port());
    auto res = client.exchange(http_post(server.host(), padded_initialize(22020096)));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->result(), http::status::ok);
  }
  {
    RawClient client(server.port());
    // Refused from the declared length, before the body is sent.
    std::string head = "POST /mcp HTTP/1.1\r\nHost: " + server.host() +
                       "\r\nAuthorization: Bearer " + kTestToken +
                       "\r\nContent-Type: application/json\r\nContent-Length: 22020097\r\n\r\n";
    auto res = client.exchange(head);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->result(), http::status::payload_too_large);
    EXPECT_NE(res->body().find("22020096"), std::string::npos);
    EXPECT_TRUE(client.closed_by_server());
  }
  {
    RawClient client(server.port());
    std::string head = "POST /mcp HTTP/1.1\r\nHost: " + server.host() +
                       "\r\nAuthorization: Bearer " + kTestToken +
                       "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    client.send(head);
    std::string chunk(1 << 20, 'x');
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    boost::beast::error_code ec;
    for (int i = 0; i < 22 && !ec; ++i) {
      try {
        client.send(std::string(size_line) + chunk + "\r\n");
      } catch (const std::exception&) {
        break;  // the server may stop reading once it has refused
      }
    }
    auto res = client.receive();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->result(), http::status::payload_too_large);
  }
}

TEST_F(Endpoint, KeepsTheConnectionForTheNextRequest) {
  RawClient client(server.port());
  auto id = open_session(client);
  for (int i = 0; i < 3; ++i) {
    auto res = client.exchange(http_post(
        server.host(),
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"i":1}}})",
        "Mcp-Session-Id: " + id + "\r\n"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->result(), http::status::ok);
    EXPECT_EQ((*res)[http::field::content_type], "application/json");
    EXPECT_NE(res->body().find(R"(\"i\":1)"), std::string::npos);
  }
  // A refused request without a body leaves the connection usable too.
  client.send("GET /elsewhere HTTP/1.1\r\nHost: " + server.host() + "\r\nAuthorization: Bearer " +
              kTestToken + "\r\n\r\n");
  auto missing = client.receive();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->result(), http::status::not_found);
  auto res = client.exchange(http_post(server.host(), R"({"jsonrpc":"2.0","id":3,"method":"ping"})",
                                       "Mcp-Session-Id: " + id + "\r\n"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->result(), http::status::ok);
}

TEST_F(Endpoint, ASlowAnswerComesAsAnEventStream) {
  RawClient client(server.port());
  auto id = open_session(client);
  auto res = client.exchange(http_post(
      server.host(),
      R"({"jsonrpc":"2.0","id":"s","method":"tools/call","params":{"name":"slow","arguments":{"ms":1400}}})",
      "Mcp-Session-Id: " + id + "\r\n"));
  ASSERT_TRUE(res);
  EXPECT_EQ((*res)[http::field::content_type], "text/event-stream");
  auto data = res->body().find("event: message\ndata: ");
  ASSERT_NE(data, std::string::npos) << res->body();
  auto message = json::parse(res->body().substr(data + 21));
  EXPECT_EQ(message.at("id").as_string(), "s");
  EXPECT_EQ(message.at("result").at("structuredContent").at("slept").as_int64(), 1400);
}

TEST_F(Endpoint, ShutdownEndsSessionsAndAnswersWhatIsStillRunning) {
  RawClient client(server.port());
  auto id = open_session(client);
  RawClient idle(server.port());  // an idle keep-alive connection must not hold the shutdown up
  client.send(http_post(
      server.host(), R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"silent"}})",
      "Mcp-Session-Id: " + id + "\r\n"));
  ASSERT_TRUE(editor.wait_for_messages(1, std::chrono::seconds(5)));
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(server.stop()) << "ended within the grace period";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  auto res = client.receive();
  ASSERT_TRUE(res);
  EXPECT_NE(res->body().find("The tool call was cancelled."), std::string::npos) << res->body();
  EXPECT_TRUE(idle.closed_by_server());
  EXPECT_TRUE(editor.wait_for_messages(2, std::chrono::seconds(2)));
  EXPECT_EQ(editor.cancels(), 1u);
  EXPECT_EQ(bridge.pending_count(), 0u);
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket late(io);
  boost::beast::error_code ec;
  late.connect({boost::asio::ip::make_address("127.0.0.1"), server.port()}, ec);
  EXPECT_TRUE(ec) << "the listener is closed";
}

TEST_F(Endpoint, AnOpenServerStreamDoesNotHoldUpShutdown) {
  RawClient client(server.port());
  auto id = open_session(client);
  // The server stream stays open until its session ends, which shutdown does at once.
  client.send("GET /mcp HTTP/1.1\r\nHost: " + server.host() + "\r\nAuthorization: Bearer " +
              kTestToken + "\r\nAccept: text/event-stream\r\nMcp-Session-Id: " + id + "\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.stats()->connections(), 1u);
  auto started = std::chrono::steady_clock::now();
  server.stop(std::chrono::milliseconds(300));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(server.stats()->connections(), 0u);
}

}  // namespace
}  // namespace qm::mcp::testing

namespace qm::mcp::testing {
namespace {

TEST_F(Endpoint, ClosingTheConnectionCancelsAPerRequestCall) {
  {
    RawClient client(server.port());
    client.send(http_post(
        server.host(),
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"silent","_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
        "MCP-Protocol-Version: 2026-07-28\r\nMcp-Method: tools/call\r\nMcp-Name: silent\r\n"));
    ASSERT_TRUE(editor.wait_for_messages(1, std::chrono::seconds(5)));
  }  // the client goes away without an answer
  EXPECT_TRUE(editor.wait_for_messages(2, std::chrono::seconds(5)));
  EXPECT_EQ(editor.cancels(), 1u);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (bridge.pending_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(bridge.pending_count(), 0u);
}

TEST_F(Endpoint, AHandshakeSessionCallOutlivesItsConnection) {
  // Handshake-era clients cancel with a notification; a dropped connection alone is not one.
  std::string id;
  {
    RawClient client(server.port());
    id = open_session(client);
    client.send(http_post(
        server.host(),
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"slow","arguments":{"ms":300}}})",
        "Mcp-Session-Id: " + id + "\r\n"));
    ASSERT_TRUE(editor.wait_for_messages(1, std::chrono::seconds(5)));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(editor.cancels(), 0u);
  EXPECT_EQ(editor.answered(), 1u);
  EXPECT_EQ(bridge.pending_count(), 0u);
}

}  // namespace
}  // namespace qm::mcp::testing
