// A test-only agent endpoint: the real server on a free loopback port, with the scripted editor
// stand-in registered through the bridge. Prints one JSON line {"port", "token"} once it listens,
// then takes commands on standard input, one a line:
//   register | register-empty | unregister | page-gone | page-back | stats | quit
// --answer-inline makes the stand-in answer inside the channel send (see EditorStandIn).
// `stats` prints {"pending", "sessions", "connections", "connectionLimit", "calls", "cancels",
// "answered", "rssKiB"}.
// End of input quits too. Quitting stops the server the way the controller does: total
// cancellation, a two-second grace, then terminal cancellation.
#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <string>

#include "editor_stand_in.h"
#include "mcp/agent_server.h"

namespace asio = boost::asio;
namespace json = boost::json;
using tcp = asio::ip::tcp;

namespace {
// The resident set of this process, from /proc.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}
}  // namespace

int main(int argc, char** argv) {
  unsigned short port = 0;
  int threads = 4;
  long call_limit_ms = 0;
  std::string token = "6f1c2d3e4b5a69788796a5b4c3d2e1f0";
  bool register_now = true;
  bool answer_inline = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--port")
      port = static_cast<unsigned short>(std::stoi(next()));
    else if (arg == "--threads")
      threads = std::stoi(next());
    else if (arg == "--call-limit-ms")
      call_limit_ms = std::stol(next());
    else if (arg == "--token")
      token = next();
    else if (arg == "--no-editor")
      register_now = false;
    else if (arg == "--answer-inline")
      answer_inline = true;
    else {
      std::cerr << "unknown argument " << arg << "\n";
      return 2;
    }
  }

  qm::editor::EditorBridge bridge =
      call_limit_ms > 0 ? qm::editor::EditorBridge(std::chrono::milliseconds(call_limit_ms))
                        : qm::editor::EditorBridge();
  qm::mcp::testing::EditorStandIn editor(bridge);
  editor.set_answer_inline(answer_inline);
  if (register_now) editor.register_editor();

  asio::thread_pool pool(static_cast<std::size_t>(threads));
  tcp::acceptor acceptor(pool.get_executor());
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  acceptor.open(endpoint.protocol());
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  port = acceptor.local_endpoint().port();

  qm::mcp::EndpointOptions options;
  options.stats = std::make_shared<std::shared_ptr<qm::mcp::EndpointStats>>();
  auto stats = options.stats;
  // The server runs on a strand and its cancellation is emitted there: a signal is not
  // thread-safe.
  auto strand = asio::make_strand(pool.get_executor());
  asio::cancellation_signal stop;
  std::promise<void> finished;
  auto done = finished.get_future();
  asio::co_spawn(strand, qm::mcp::serve_agent_endpoint(std::move(acceptor), bridge, token, options),
                 asio::bind_cancellation_slot(
                     stop.slot(), [&finished](std::exception_ptr) { finished.set_value(); }));

  std::cout << json::serialize(json::object{{"port", port}, {"token", token}}) << std::endl;

  auto emit = [&](asio::cancellation_type type) {
    std::promise<void> emitted;
    asio::post(strand, [&] {
      stop.emit(type);
      emitted.set_value();
    });
    emitted.get_future().wait();
  };

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "register")
      editor.register_editor();
    else if (line == "register-empty")
      editor.register_editor(json::array());
    else if (line == "unregister")
      editor.unregister_editor();
    else if (line == "page-gone")
      editor.set_page_gone(true);
    else if (line == "page-back")
      editor.set_page_gone(false);
    else if (line == "stats") {
      auto s = *stats;
      std::cout << json::serialize(json::object{{"pending", bridge.pending_count()},
                                                {"sessions", s ? s->sessions() : 0},
                                                {"connections", s ? s->connections() : 0},
                                                {"connectionLimit", s ? s->connection_limit() : 0},
                                                {"calls", editor.calls()},
                                                {"cancels", editor.cancels()},
                                                {"answered", editor.answered()},
                                                {"rssKiB", resident_kib()}})
                << std::endl;
    } else if (line == "quit")
      break;
  }

  emit(asio::cancellation_type::total);
  if (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    emit(asio::cancellation_type::terminal);
    done.wait();
  }
  pool.join();
  std::cout << json::serialize(json::object{{"stopped", true}, {"pending", bridge.pending_count()}})
            << std::endl;
  return 0;
}
