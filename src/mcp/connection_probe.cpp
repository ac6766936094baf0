/*
 * Runs one short MCP session against a server and reports as a JSON object how far it got. The
 * steps are connect, initialize, the initialized notification, tools/list and, when a session was
 * given, a DELETE that ends it. All of them share one connection, and the session id and protocol
 * version taken from the initialize answer go into the headers of the later requests, so the order
 * matters. Refusals, error answers and exceptions all end up in the report under the step they
 * belong to.
 */
#include "mcp/connection_probe.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace qm::mcp {

namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = boost::asio::ip::tcp;

namespace {

struct Answer {
  unsigned status = 0;
  std::string session;
  json::value message;  // null when the answer carries none
};

// Holds a reference to the target, which must outlive it. The io_context is declared before the
// stream because members are initialized in declaration order and the stream is built on it.
class Client {
 public:
  explicit Client(const ProbeTarget& target) : target_(target), stream_(io_) {}

  void connect() {
    tcp::resolver resolver(io_);
    stream_.expires_after(target_.timeout);
    stream_.connect(resolver.resolve(target_.host, std::to_string(target_.port)));
  }

  Answer send(http::verb verb, const std::string& body) {
    http::request<http::string_body> request{verb, target_.path, 11};
    request.set(http::field::host, target_.host + ":" + std::to_string(target_.port));
    request.set(http::field::authorization, "Bearer " + target_.token);
    request.set(http::field::accept, "application/json, text/event-stream");
    request.set(http::field::user_agent, "quillmote-connection-test");
    // The initialize request goes out before any session is known and so carries neither header.
    // The protocol version is sent only together with a session id.
    if (!session_.empty()) {
      request.set("mcp-session-id", session_);
      if (!protocol_.empty()) request.set("mcp-protocol-version", protocol_);
    }
    if (!body.empty()) {
      request.set(http::field::content_type, "application/json");
      request.body() = body;
    }
    request.prepare_payload();
    stream_.expires_after(target_.timeout);
    http::write(stream_, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream_, buffer, response);
    Answer answer;
    answer.status = response.result_int();
    if (auto it = response.find("mcp-session-id"); it != response.end())
      answer.session = std::string(it->value());
    const std::string text =
        rpc_body(response[http::field::content_type], std::string_view(response.body()));
    if (!text.empty()) {
      boost::system::error_code ec;
      json::value parsed = json::parse(text, ec);
      // Text that does not parse leaves the message null, which failure_of later reports as a
      // missing JSON-RPC answer instead of an exception.
      if (!ec) answer.message = std::move(parsed);
    }
    return answer;
  }

  void set_session(std::string session, std::string protocol) {
    session_ = std::move(session);
    protocol_ = std::move(protocol);
  }

 private:
  const ProbeTarget& target_;
  boost::asio::io_context io_;
  beast::tcp_stream stream_;
  std::string session_, protocol_;
};

std::string request_text(int id, const char* method, json::object params) {
  return json::serialize(
      json::object{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}

// Walks one key per level, so {"serverInfo", "name"} reads v.serverInfo.name. A missing key, a
// level that is not an object or a final value that is not a string all give an empty string,
// which lets callers read optional fields without checks.
std::string text_at(const json::value& v, std::initializer_list<const char*> path) {
  const json::value* at = &v;
  for (const char* key : path) {
    if (!at->is_object()) return {};
    at = at->as_object().if_contains(key);
    if (!at) return {};
  }
  return at->is_string() ? std::string(at->as_string()) : std::string();
}

// An empty result means success. The order decides the wording: 401 is reported as a refused token
// before the general rule for 300 and above, and a 200 whose JSON holds an "error" member still
// counts as a failure.
std::string failure_of(const Answer& answer, const char* step) {
  if (answer.status == 401 || answer.status == 403)
    return std::string("The server refused the token (HTTP ") + std::to_string(answer.status) +
           ").";
  if (answer.status >= 300)
    return std::string(step) + " failed with HTTP " + std::to_string(answer.status) + ".";
  if (answer.message.is_object()) {
    if (const auto* error = answer.message.as_object().if_contains("error")) {
      const std::string message = text_at(*error, {"message"});
      return std::string(step) + " failed: " + (message.empty() ? "an error answer" : message) +
             ".";
    }
    return {};
  }
  return std::string(step) + " gave no JSON-RPC answer.";
}

}  // namespace

std::string rpc_body(std::string_view content_type, std::string_view body) {
  if (content_type.find("text/event-stream") == std::string_view::npos) return std::string(body);
  // Events are separated by a blank line; the first one whose event is "message" (or unnamed).
  std::string data, event;
  std::size_t at = 0;
  // The bound includes body.size() so that a body ending in a single newline gets one more, empty
  // line. "data: x\n" has 8 characters: the first pass stores "x" and moves to 8, the second sees
  // an empty line and returns "x". Without a final newline the loop ends at once and the return
  // after it delivers the data.
  while (at <= body.size()) {
    std::size_t end = body.find('\n', at);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A blank line closes an event. One without data, such as a keep-alive comment, or with
    // another event name is dropped, and both fields are cleared so nothing leaks into the next
    // event.
    if (line.empty()) {
      if (!data.empty() && (event.empty() || event == "message")) return data;
      data.clear();
      event.clear();
    } else if (line.rfind("data:", 0) == 0) {
      std::string_view value = line.substr(5);
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      // Several data lines of one event are joined with a newline, as event streams define it.
      if (!data.empty()) data += '\n';
      data += value;
    } else if (line.rfind("event:", 0) == 0) {
      std::string_view value = line.substr(6);
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      event = std::string(value);
    }
    at = end + 1;
  }
  return (event.empty() || event == "message") ? data : std::string();
}

json::object probe_connection(const ProbeTarget& target) {
  // Every key is present from the start, so a report from an early failure has the same shape as a
  // complete one.
  json::object report{{"ok", false},         {"step", "connect"},      {"status", 0},
                      {"error", ""},         {"protocolVersion", ""},  {"serverName", ""},
                      {"serverVersion", ""}, {"tools", json::array{}}, {"toolCount", 0}};
  // Changes only the step, status and error. Values gathered earlier stay, so a failure in
  // tools/list still shows the server's name and version.
  auto fail = [&](const char* step, unsigned status, std::string error) {
    report["step"] = step;
    report["status"] = status;
    report["error"] = std::move(error);
    return report;
  };
  // Moved forward before each exchange, so the outer catch can name the step during which an
  // exception was thrown.
  const char* step = "connect";
  try {
    Client client(target);
    // Caught separately so that a failed lookup or connection gets its own message instead of the
    // one for a connection that broke off later.
    try {
      client.connect();
    } catch (const std::exception&) {
      return fail("connect", 0, "Nothing answers at the server's address.");
    }
    step = "initialize";
    Answer init = client.send(
        http::verb::post,
        request_text(1, "initialize",
                     {{"protocolVersion", "2025-06-18"},
                      {"capabilities", json::object{}},
                      {"clientInfo", {{"name", "connection-test"}, {"version", "1"}}}}));
    if (std::string why = failure_of(init, "initialize"); !why.empty())
      return fail("initialize", init.status, why);
    // Reached only when the message is an object without "error". If "result" is missing too, at()
    // throws and the outer catch reports the initialize step.
    const json::value& result = init.message.as_object().at("result");
    report["protocolVersion"] = text_at(result, {"protocolVersion"});
    report["serverName"] = text_at(result, {"serverInfo", "name"});
    report["serverVersion"] = text_at(result, {"serverInfo", "version"});
    client.set_session(init.session, text_at(result, {"protocolVersion"}));

    step = "initialized";
    Answer initialized = client.send(
        http::verb::post,
        json::serialize(json::object{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
    // Only the status is judged here. A notification has no id and gets no JSON-RPC answer, so
    // failure_of would report an empty success as a failure.
    if (initialized.status >= 300)
      return fail("initialized", initialized.status,
                  "The initialized notification failed with HTTP " +
                      std::to_string(initialized.status) + ".");

    step = "tools/list";
    Answer listed = client.send(http::verb::post, request_text(2, "tools/list", {}));
    if (std::string why = failure_of(listed, "tools/list"); !why.empty())
      return fail("tools/list", listed.status, why);
    json::array names;
    if (const auto* tools =
            listed.message.as_object().at("result").as_object().if_contains("tools");
        tools && tools->is_array())
      for (const auto& tool : tools->as_array()) names.emplace_back(text_at(tool, {"name"}));
    // The count is taken before the array is moved into the report.
    report["toolCount"] = names.size();
    report["tools"] = std::move(names);

    // The session ends as a client ends it; a server that keeps it is no failure of the test.
    if (!init.session.empty()) {
      try {
        client.send(http::verb::delete_, "");
      } catch (const std::exception&) {
      }
    }
    report["ok"] = true;
    report["step"] = "done";
    // The status is that of tools/list; the answer to the DELETE is not looked at.
    report["status"] = listed.status;
    return report;
  } catch (const std::exception& error) {
    return fail(step, 0, std::string("The connection broke off: ") + error.what() + ".");
  }
}

}  // namespace qm::mcp
