// The benchmark's lean MCP client: keep-alive HTTP/1.1 and raw JSON-RPC, one connection and one
// session per thread, so the client's own cost stays small next to the server's.
//
//   qm_mcp_bench_client call <port> <token> <sessions> <seconds>
//     each session calls tools/call "echo" back to back; prints
//     {"calls", "seconds", "throughput", "p50_us", "p99_us", "errors"}
//   qm_mcp_bench_client open <port> <token> <count>
//     opens <count> sessions and leaves them idle; prints {"opened"} and waits for a line on
//     standard input before it exits
//   qm_mcp_bench_client initialize <port> <token> <count>
//     opens <count> sessions one after the other and abandons them; prints
//     {"opened", "p50_us", "p99_us"} of the initialize round trips
#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Blocking and for one thread at a time: post writes a request and reads its whole reply before it
// returns, so two requests never overlap on the socket. Sessions are told apart only by the id
// passed to post, so one connection can carry many.
class Connection {
 public:
  Connection(unsigned short port, std::string token)
      : socket_(io_), host_("127.0.0.1:" + std::to_string(port)), token_(std::move(token)) {
    // Throws if nothing listens on the port; only post reports failure through its return value.
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    // Without this, Nagle's algorithm could hold back a small request and its delay would show up
    // in the latencies.
    socket_.set_option(tcp::no_delay(true));
  }

  // One POST; the response body (the JSON-RPC message, from either a JSON body or an event
  // stream), or none on failure.
  std::optional<http::response<http::string_body>> post(const std::string& body,
                                                        const std::string& session) {
    std::string r =
        "POST /mcp HTTP/1.1\r\nHost: " + host_ + "\r\nAuthorization: Bearer " + token_ +
        "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n";
    // The initialize request has no session yet, so it passes an empty id and goes out without
    // these headers.
    if (!session.empty())
      r += "Mcp-Session-Id: " + session + "\r\nMCP-Protocol-Version: 2025-11-25\r\n";
    // Headers and body are joined in one string and leave in a single write.
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(r), ec);
    if (ec) return std::nullopt;
    http::response_parser<http::string_body> parser;
    // A larger body makes the read fail, which the caller sees as no response.
    parser.body_limit(16 * 1024 * 1024);
    // A read can take in bytes past the end of this response; buffer_ is a member so that they are
    // kept for the next call.
    http::read(socket_, buffer_, parser, ec);
    if (ec) return std::nullopt;
    return parser.release();
  }

  // Performs the handshake in two posts and returns the session id, or an empty string if the
  // request failed, the status was not 200 or the reply had no session header.
  std::string initialize() {
    auto res = post(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})",
        "");
    if (!res || res->result() != http::status::ok) return {};
    std::string id(res->base()["mcp-session-id"]);
    // The reply is ignored, but post still reads it off the socket, so the next request does not
    // receive it as its own.
    post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", id);
    return id;
  }

 private:
  // Declared before socket_, because members are constructed in this order and the socket needs a
  // live io_context.
  asio::io_context io_;
  tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  std::string host_, token_;
};

int call(unsigned short port, const std::string& token, int sessions, double seconds) {
  // One vector per thread, all created before the threads start, so each thread appends to its own
  // without a lock.
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(sessions));
  std::atomic<long> errors{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  // Written by the main thread before it sets go and read by the workers only after they see go,
  // so the atomic flag is enough to publish them.
  Clock::time_point start, stop;
  std::vector<std::thread> threads;
  for (int s = 0; s < sessions; ++s) {
    threads.emplace_back([&, s] {
      Connection c(port, token);
      auto id = c.initialize();
      if (id.empty()) ++errors;
      // Warm up this session before the clock starts.
      for (int i = 0; i < 20; ++i) {
        c.post(
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"n":1}}})",
            id);
      }
      // Counted even when initialize failed; otherwise the main thread would wait for this session
      // forever.
      ++ready;
      while (!go) std::this_thread::yield();
      auto& mine = latencies[static_cast<std::size_t>(s)];
      long n = 0;
      while (Clock::now() < stop) {
        // The counter serves as request id and as echo argument: the third call sends id 3 and n
        // 3.
        ++n;
        std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(n) +
                           R"(,"method":"tools/call","params":{"name":"echo","arguments":{"n":)" +
                           std::to_string(n) + "}}}";
        auto t0 = Clock::now();
        auto res = c.post(body, id);
        auto t1 = Clock::now();
        // The body is searched as text, not parsed, so this works inside an event stream too, but
        // it depends on the server writing the field without spaces.
        if (!res || res->result() != http::status::ok ||
            res->body().find("\"isError\":false") == std::string::npos) {
          ++errors;
          // With no response the connection is of no more use and the session ends; after an error
          // reply it can go on. Neither adds a latency, so "calls" counts successes only.
          if (!res) return;
          continue;
        }
        mine.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
    });
  }
  while (ready < sessions) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  start = Clock::now();
  stop =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  go = true;
  for (auto& t : threads) t.join();
  // Taken after the joins, so calls still in flight at the deadline count in both the total and
  // the time.
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  // Picks a measured value without interpolating: with 100 samples, p50 is index 49 (49.5 cut
  // down) and p99 is index 98.
  auto pct = [&](double p) {
    return all.empty() ? 0.0 : all[static_cast<std::size_t>(p * (all.size() - 1))];
  };
  std::printf(
      "{\"calls\":%zu,\"seconds\":%.3f,\"throughput\":%.1f,\"p50_us\":%.1f,\"p99_us\":%.1f,"
      "\"errors\":%ld}\n",
      all.size(), elapsed, all.size() / elapsed, pct(0.5), pct(0.99), errors.load());
  return errors ? 1 : 0;
}

int open_sessions(unsigned short port, const std::string& token, int count) {
  Connection c(port, token);
  int opened = 0;
  for (int i = 0; i < count; ++i) {
    if (!c.initialize().empty()) ++opened;
  }
  std::printf("{\"opened\":%d}\n", opened);
  // Standard output to a pipe is buffered in full, so without the flush a waiting parent would not
  // see the line.
  std::fflush(stdout);
  std::string line;
  // End of input also ends the wait, so closing the pipe is enough.
  std::getline(std::cin, line);
  return opened == count ? 0 : 1;
}

int initialize_latency(unsigned short port, const std::string& token, int count) {
  Connection c(port, token);
  std::vector<double> all;
  for (int i = 0; i < count; ++i) {
    auto t0 = Clock::now();
    // The timed span covers both posts of the handshake, not just the first.
    bool ok = !c.initialize().empty();
    auto t1 = Clock::now();
    if (ok) all.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(all.begin(), all.end());
  auto pct = [&](double p) {
    return all.empty() ? 0.0 : all[static_cast<std::size_t>(p * (all.size() - 1))];
  };
  std::printf("{\"opened\":%zu,\"p50_us\":%.1f,\"p99_us\":%.1f}\n", all.size(), pct(0.5),
              pct(0.99));
  return static_cast<int>(all.size()) == count ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc >= 6 && std::string(argv[1]) == "call") {
    return call(static_cast<unsigned short>(std::stoi(argv[2])), argv[3], std::stoi(argv[4]),
                std::stod(argv[5]));
  }
  if (argc >= 5 && std::string(argv[1]) == "initialize") {
    return initialize_latency(static_cast<unsigned short>(std::stoi(argv[2])), argv[3],
                              std::stoi(argv[4]));
  }
  if (argc >= 5 && std::string(argv[1]) == "open") {
    return open_sessions(static_cast<unsigned short>(std::stoi(argv[2])), argv[3],
                         std::stoi(argv[4]));
  }
  std::fprintf(stderr,
               "usage: qm_mcp_bench_client call <port> <token> <sessions> <seconds>\n"
               "       qm_mcp_bench_client open <port> <token> <count>\n");
  // Differs from the 1 that a run with failures returns.
  return 2;
}
