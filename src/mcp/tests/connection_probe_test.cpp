// The connection test against the real endpoint with the editor stand-in: what a client sees
// with the right token, with a wrong one, and with nothing listening; and the event-stream
// answers it reads.
#include "mcp/connection_probe.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/json/serialize.hpp>

#include "editor_stand_in.h"
#include "endpoint_fixture.h"

namespace qm::mcp::testing {
namespace {

TEST(ConnectionProbe, SeesTheServerAndItsToolsWithTheRightToken) {
  RunningEndpoint endpoint;
  EditorStandIn editor(endpoint.bridge());
  editor.register_editor();
  ProbeTarget target;
  target.port = endpoint.port();
  target.token = kTestToken;
  const auto report = probe_connection(target);
  EXPECT_EQ(report.at("ok"), true) << boost::json::serialize(report);
  EXPECT_EQ(report.at("step"), "done");
  EXPECT_FALSE(report.at("serverName").as_string().empty());
  EXPECT_FALSE(report.at("protocolVersion").as_string().empty());
  const auto& tools = report.at("tools").as_array();
  EXPECT_EQ(report.at("toolCount").to_number<std::size_t>(), tools.size());
  ASSERT_FALSE(tools.empty());
  EXPECT_EQ(tools[0], EditorStandIn::default_tools()[0].as_object().at("name"));
}

TEST(ConnectionProbe, ReportsARefusedTokenAndAMissingServer) {
  RunningEndpoint endpoint;
  ProbeTarget target;
  target.port = endpoint.port();
  target.token = "wrong";
  auto report = probe_connection(target);
  EXPECT_EQ(report.at("ok"), false);
  EXPECT_EQ(report.at("step"), "initialize");
  EXPECT_EQ(report.at("status"), 401);
  EXPECT_EQ(report.at("error"), "The server refused the token (HTTP 401).");

  // A port nothing listens on: taken and let go again.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(
      io, {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(0)});
  target.port = probe.local_endpoint().port();
  probe.close();
  report = probe_connection(target);
  EXPECT_EQ(report.at("ok"), false);
  EXPECT_EQ(report.at("step"), "connect");
  EXPECT_EQ(report.at("error"), "Nothing answers at the server's address.");
}

TEST(ConnectionProbe, ReadsTheMessageOfAnEventStream) {
  const struct {
    const char* type;
    const char* body;
    const char* message;
  } cases[] = {
      {"application/json", R"({"id":1})", R"({"id":1})"},
      {"text/event-stream", "event: message\ndata: {\"id\":1}\n\n", R"({"id":1})"},
      {"text/event-stream", "data: {\"id\":2}\r\n\r\n", R"({"id":2})"},
      {"text/event-stream", "event: ping\ndata: x\n\nevent: message\ndata: {\"a\":\ndata: 1}\n\n",
       "{\"a\":\n1}"},
      {"text/event-stream; charset=utf-8", "data: {\"id\":3}", R"({"id":3})"},
      {"text/event-stream", ": comment only\n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rpc_body(c.type, c.body), c.message) << c.body;
}

}  // namespace
}  // namespace qm::mcp::testing
