// The real agent endpoint on a free loopback port, run on a thread pool as the application runs
// it, with the scripted editor stand-in, and a raw HTTP client for it.
#pragma once

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "editor_stand_in.h"
#include "mcp/agent_server.h"

namespace qm::mcp::testing {

inline constexpr const char* kTestToken = "5b6e1f2a3c4d4e5f8a9b0c1d2e3f4a5b";

class RunningEndpoint {
 public:
  explicit RunningEndpoint(editor::EditorBridge bridge = editor::EditorBridge(), int threads = 4,
                           EndpointOptions options = {})
      : bridge_(std::move(bridge)),
        pool_(static_cast<std::size_t>(threads)),
        strand_(boost::asio::make_strand(pool_.get_executor())) {
    namespace asio = boost::asio;
    using tcp = asio::ip::tcp;
    tcp::acceptor acceptor(pool_.get_executor());
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    port_ = acceptor.local_endpoint().port();
    options.stats = stats_;
    asio::co_spawn(strand_, serve_agent_endpoint(std::move(acceptor), bridge_, kTestToken, options),
                   asio::bind_cancellation_slot(
                       stop_.slot(), [this](std::exception_ptr) { finished_.set_value(); }));
  }

  ~RunningEndpoint() {
    stop();
    pool_.join();
  }

  // Stops as the controller does: total cancellation, a grace period, then terminal. True when
  // the server ended within the grace.
  bool stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000)) {
    if (stopped_) return graceful_;
    stopped_ = true;
    auto done = finished_.get_future();
    emit(boost::asio::cancellation_type::total);
    graceful_ = done.wait_for(grace) == std::future_status::ready;
    if (!graceful_) {
      emit(boost::asio::cancellation_type::terminal);
      done.wait();
    }
    return graceful_;
  }

  unsigned short port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  const editor::EditorBridge& bridge() const { return bridge_; }
  // Filled in once the server's coroutine has started.
  EndpointStats* stats() const {
    for (int i = 0; i < 500 && !stats_->get(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return stats_->get();
  }

 private:
  // A cancellation signal is not thread-safe: it is emitted on the strand the server runs on, so
  // it never lands while the server is between two waits on another thread.
  void emit(boost::asio::cancellation_type type) {
    std::promise<void> emitted;
    boost::asio::post(strand_, [&] {
      stop_.emit(type);
      emitted.set_value();
    });
    emitted.get_future().wait();
  }

  editor::EditorBridge bridge_;
  boost::asio::thread_pool pool_;
  boost::asio::strand<boost::asio::thread_pool::executor_type> strand_;
  unsigned short port_ = 0;
  boost::asio::cancellation_signal stop_;
  std::promise<void> finished_;
  bool stopped_ = false;
  bool graceful_ = false;
  std::shared_ptr<std::shared_ptr<EndpointStats>> stats_ =
      std::make_shared<std::shared_ptr<EndpointStats>>();
};

// A blocking HTTP/1.1 client on one connection.
class RawClient {
 public:
  using Response = boost::beast::http::response<boost::beast::http::string_body>;

  explicit RawClient(unsigned short port) : socket_(io_) {
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  }

  void send(std::string_view raw) { boost::asio::write(socket_, boost::asio::buffer(raw)); }

  // The next response; empty when the server closed the connection instead.
  std::optional<Response> receive() {
    boost::beast::http::response_parser<boost::beast::http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    boost::beast::error_code ec;
    boost::beast::http::read(socket_, buffer_, parser, ec);
    last_error_ = ec;
    if (ec) return std::nullopt;
    return parser.release();
  }

  std::optional<Response> exchange(std::string_view raw) {
    send(raw);
    return receive();
  }

  boost::beast::error_code last_error() const { return last_error_; }

  // True when the server closed the connection (reads end of stream).
  bool closed_by_server() {
    boost::beast::error_code ec;
    char c;
    socket_.read_some(boost::asio::buffer(&c, 1), ec);
    return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  boost::beast::error_code last_error_;
};

// A POST of `body` to `target` with the right Host and token unless overridden.
inline std::string http_post(const std::string& host, std::string_view body,
                             std::string extra_headers = "", std::string target = "/mcp") {
  std::string r =
      "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + kTestToken +
      "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n" +
      extra_headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  r += body;
  return r;
}

}  // namespace qm::mcp::testing
