// libFuzzer target: one raw HTTP request through the gate, the HTTP parser, the streamable-HTTP
// transport and the JSON-RPC handling, with an editor that answers every call at once.
#include <boost/asio/io_context.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/json/array.hpp>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "mcp/authorize.h"
#include "mcp/json_text.h"
#include "mcp/protocol.h"
#include "mcp/transport.h"

namespace {
namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace json = boost::json;
using namespace qm;

struct World {
  World() {
    json::array tools;
    for (const char* name : {"echo", "preview"}) {
      tools.push_back(
          json::object{{"name", name}, {"inputSchema", json::object{{"type", "object"}}}});
    }
    tools[1].as_object()["annotations"] =
        json::object{{std::string(editor::kImageResultAnnotation), true}};
    bridge.register_editor("fuzz", std::move(tools), [this](const json::value& message) {
      // Answers inside the send, as an editor that is never busy would; the bridge holds no lock
      // while sending.
      const auto& m = message.as_object();
      if (m.at("type").as_string() != "call") return true;
      editor::EditorReply reply;
      reply.ok = true;
      reply.data = json::object{{"input", m.at("input")}};
      if (m.at("name").as_string() == "preview") reply.content.push_back({"AA==", "image/png"});
      bridge.finish_editor_call("fuzz", m.at("id").as_string(), std::move(reply));
      return true;
    });
  }
  editor::EditorBridge bridge;
  mcp::StreamableHttp transport{bridge};
  asio::io_context io;
  mcp::Authorization gate = mcp::Authorization::for_token("0123456789abcdef0123456789abcdef");
};

World& world() {
  static World* w = new World();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& w = world();
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // JSON text: whatever parses must come back out as the same value.
  if (auto value = mcp::parse_json(input)) {
    auto text = mcp::json_text(*value);
    auto again = mcp::parse_json(text);
    if (!again || mcp::json_text(*again) != text) std::abort();
    auto read = mcp::read_message(*value);
    (void)read;
  }

  auto end = input.find("\r\n\r\n");
  if (end == std::string_view::npos) return 0;
  auto head = input.substr(0, end + 4);
  (void)mcp::authorize(w.gate, head);

  http::request_parser<http::string_body> parser;
  parser.header_limit(64 * 1024);
  parser.body_limit(1024 * 1024);
  parser.eager(true);
  boost::beast::error_code ec;
  parser.put(asio::buffer(input.data(), input.size()), ec);
  if (ec == http::error::need_more && parser.is_header_done()) parser.put_eof(ec);
  if (ec || !parser.is_done()) return 0;
  auto request = parser.release();

  auto reply = w.transport.handle(request, w.io.get_executor());
  if (reply.pending) {
    for (int i = 0; i < 1000 && !reply.pending->text; ++i) {
      w.io.restart();
      w.io.poll();
    }
    if (!reply.pending->text) std::abort();  // every request is answered without waiting here
    if (!mcp::parse_json(*reply.pending->text)) std::abort();
  } else if (!reply.body.empty() && reply.content_type == "application/json") {
    if (!mcp::parse_json(reply.body)) std::abort();
  }
  // Sessions opened by the input must not pile up across runs.
  if (w.transport.sessions().size() > 1000) {
    w.transport.~StreamableHttp();
    new (&w.transport) mcp::StreamableHttp(w.bridge);
  }
  return 0;
}
