/*
 * Runs an HTTPS server on coroutines. accept_loop admits connections, and serve_requests does the
 * TLS handshake, then reads and answers requests one after another on the connection's own strand,
 * handing the blocking api.handle to a worker pool. One mutex guards the open streams, the
 * per-address counts and the stopped flag, which lets stop find and close what is left. The calls
 * belong in the order construct, every, start, stop, wait; the destructor does the last two
 * itself.
 */
#include "server.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <set>

namespace qm::account {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {
// A connection must finish its TLS handshake this soon after it opened.
constexpr auto kHandshakeTimeout = 5s;
// How long a connection may wait before the first byte of its next request...
constexpr auto kIdleTimeout = 60s;
// ...and how soon after that first byte the whole header must be there.
constexpr auto kHeaderTimeout = 10s;
// Bounds the reading of a body and, in send, the writing of a message; it starts afresh for each.
constexpr auto kRequestTimeout = 30s;
// Awaited operations hand back their error code as a value instead of throwing, so the call site
// decides what a failure means.
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

// strftime has no field for milliseconds, so they are added afterwards: 5 seconds and 7 ms end the
// text in "05.007Z". gmtime_r fills a local tm, so threads share no buffer.
std::string utc_now_text() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms));
  return out;
}

std::size_t open_file_limit() {
  rlimit limit{};
  // An unknown or unlimited count is taken as 1048576, which gives the constructor a finite number
  // to halve.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1u << 20;
  return static_cast<std::size_t>(limit.rlim_cur);
}

// An IPv4 client on an IPv6 socket arrives as a mapped address. It is turned back into plain IPv4
// so that the counts, the proxy list and the log see one spelling of it.
std::string peer_text(const tcp::endpoint& ep) {
  auto a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  return a.to_string();
}
}  // namespace

LogSink stderr_log() {
  // The lambda shares ownership of the mutex, so copies of the sink lock the same one and lines
  // from different threads do not mix.
  auto mutex = std::make_shared<std::mutex>();
  return [mutex](const std::string& line) {
    std::lock_guard lock(*mutex);
    std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
  };
}

// What the server runs on, kept apart from the Server object: the io threads, the periodic tasks
// and the stop handlers hold shared pointers to it, so it stays valid while they run.
struct Server::State : std::enable_shared_from_this<Server::State> {
  State(Api& api, asio::ssl::context tls, LogSink log, int workers, ConnectionLimits limits)
      : api(api),
        tls(std::move(tls)),
        log(std::move(log)),
        acceptor(io),
        pool(workers),
        limits(limits) {}

  Api& api;
  asio::ssl::context tls;
  LogSink log;
  // Declared before the acceptor, the streams and the timers, which use it. Members are destroyed
  // in reverse order, so the context outlives them.
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::thread_pool pool;
  std::mutex mutex;
  // Filled on admission and emptied as serve ends; its size is what admit holds against the total
  // limit.
  std::set<std::shared_ptr<beast::ssl_stream<beast::tcp_stream>>> streams;
  std::map<std::string, std::size_t> per_address;  // open connections by client address
  // Held by pointer so that growth of the vector does not move a timer that a coroutine from every
  // is waiting on.
  std::vector<std::unique_ptr<asio::steady_timer>> timers;
  bool stopped = false;
  ConnectionLimits limits;

  // A proxy brings the connections of many clients, so the per-address limit does not apply to it,
  // though the total still does. The comparison is textual, so an entry must be spelled as
  // peer_text writes it.
  bool exempt(const std::string& address) const {
    const auto& proxies = api.options().trusted_proxies;
    return std::find(proxies.begin(), proxies.end(), address) != proxies.end();
  }

  // Counts a new connection in, or says it must be turned away. Under the mutex.
  bool admit(const std::string& address) {
    if (stopped || streams.size() >= limits.total) return false;
    auto& count = per_address[address];
    if (count >= limits.per_address && !exempt(address)) {
      // The lookup above created an entry at 0 for a new address; with a limit of 0 it would
      // otherwise stay behind after the refusal.
      if (count == 0) per_address.erase(address);
      return false;
    }
    ++count;
    return true;
  }

  // Undoes one admit, and needs the mutex held as well. Erasing at zero keeps the map to addresses
  // that have open connections.
  void release(const std::string& address) {
    auto it = per_address.find(address);
    if (it != per_address.end() && --it->second == 0) per_address.erase(it);
  }

  // Logs one JSON object per answer. Serializing escapes line breaks in client text, so an entry
  // stays on one line. The time runs from the end of the header read to the end of the write.
  void access_log(const std::string& remote, std::string_view method, std::string_view target,
                  unsigned status, std::size_t bytes, std::chrono::steady_clock::time_point began) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - began)
                  .count();
    json::object line{{"time", utc_now_text()},
                      {"remote", remote},
                      {"method", method},
                      {"path", Api::loggable_path(target)},
                      {"status", status},
                      {"bytes", bytes},
                      {"us", us}};
    log(json::serialize(line));
  }

  asio::awaitable<void> accept_loop() {
    asio::steady_timer backoff(io);
    for (;;) {
      // Each socket gets its own strand, so the steps of one connection do not run at the same
      // time even with several threads running the context.
      auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), tuple_awaitable);
      if (ec) {
        // Closing the acceptor in stop is what ends this loop.
        if (!acceptor.is_open()) co_return;
        // Out of descriptors and the like: pause instead of spinning on the failure.
        backoff.expires_after(50ms);
        co_await backoff.async_wait(tuple_awaitable);
        continue;
      }
      beast::error_code peer_error;
      auto peer = socket.remote_endpoint(peer_error);
      // The peer may already be gone; without an address it cannot be counted, so the socket is
      // dropped.
      if (peer_error) continue;
      std::string remote = peer_text(peer);
      auto stream = std::make_shared<beast::ssl_stream<beast::tcp_stream>>(std::move(socket), tls);
      {
        std::lock_guard lock(mutex);
        // Turned away before the handshake costs anything: a flood of idle connections cannot
        // use up the process's file descriptors, nor one address every connection slot.
        if (!admit(remote)) continue;
        streams.insert(stream);
      }
      auto executor = stream->get_executor();
      // From here serve has the duty to give back both the entry in streams and the address count.
      asio::co_spawn(executor, serve(stream, std::move(remote)), asio::detached);
    }
  }

  template <class Message>
  asio::awaitable<bool> send(beast::ssl_stream<beast::tcp_stream>& stream, Message& msg) {
    // A deadline that passes closes the socket, the write fails, and the caller gets false.
    beast::get_lowest_layer(stream).expires_after(kRequestTimeout);
    auto [ec, n] = co_await http::async_write(stream, msg, tuple_awaitable);
    (void)n;
    co_return !ec;
  }

  // Covers the whole life of a connection. Whether serve_requests returns or throws a standard
  // exception, the lines after the try close the socket and give back the slot taken in
  // accept_loop. The shared pointer parameter keeps the stream alive for the references used
  // further in.
  asio::awaitable<void> serve(std::shared_ptr<beast::ssl_stream<beast::tcp_stream>> stream,
                              std::string remote) {
    beast::error_code ignored;
    try {
      co_await serve_requests(*stream, remote);
    } catch (const std::exception&) {
      // A connection that breaks ends here.
    }
    // The error is taken as a value because the peer may have closed first, and a throw here would
    // skip the release below.
    beast::get_lowest_layer(*stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(*stream).close();
    std::lock_guard lock(mutex);
    streams.erase(stream);
    release(remote);
  }

  asio::awaitable<void> serve_requests(beast::ssl_stream<beast::tcp_stream>& stream,
                                       const std::string& remote) {
    beast::get_lowest_layer(stream).expires_after(kHandshakeTimeout);
    auto [hs_error] =
        co_await stream.async_handshake(asio::ssl::stream_base::server, tuple_awaitable);
    if (hs_error) co_return;
    // Lives across requests, since a read may take in the start of the next one. When such bytes
    // are left over, the idle wait below is skipped.
    beast::flat_buffer buffer;
    for (;;) {
      // A parser reads a single message, so each round needs a new one.
      http::request_parser<http::string_body> parser;
      parser.header_limit(kMaxHeaderBytes);
      parser.body_limit(boost::none);  // judged once the target is known
      if (buffer.size() == 0) {
        // Waiting for the next request costs nothing until its first byte arrives.
        beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
        auto [wait_error, first_n] =
            co_await stream.async_read_some(buffer.prepare(4096), tuple_awaitable);
        if (wait_error) co_return;
        buffer.commit(first_n);
      }
      beast::get_lowest_layer(stream).expires_after(kHeaderTimeout);
      auto [head_error, head_n] =
          co_await http::async_read_header(stream, buffer, parser, tuple_awaitable);
      (void)head_n;
      auto began = std::chrono::steady_clock::now();
      // A client that closes between requests has ended normally, so nothing is answered or
      // logged.
      if (head_error == http::error::end_of_stream || head_error == asio::error::eof) co_return;
      if (head_error == http::error::header_limit) {
        bool ok =
            co_await refuse(stream, http::status::request_header_fields_too_large,
                            "header_too_large", "The request header is too large.", remote, began);
        (void)ok;
        co_return;
      }
      if (head_error) {
        // Only a parse failure deserves an answer; a timeout or reset has nobody to read it.
        if (head_error.category() == http::make_error_code(http::error::bad_target).category()) {
          bool ok = co_await refuse(stream, http::status::bad_request, "bad_request",
                                    "The request could not be read.", remote, began);
          (void)ok;
        }
        co_return;
      }
      auto& head = parser.get();
      std::size_t limit = api.body_limit(head.target());
      // A declared length is judged before the body is read. A chunked body declares none, so it
      // is caught by the parser's own limit during the read below.
      if (parser.content_length() && *parser.content_length() > limit) {
        bool ok = co_await refuse(stream, http::status::payload_too_large, "payload_too_large",
                                  "The request body is too large.", remote, began,
                                  std::string(head.target()), head.method_string(), limit);
        (void)ok;
        // The unread body would be taken for the next request, so the connection cannot go on.
        co_return;
      }
      // A request without a body is complete once its header is parsed and skips this block.
      if (!parser.is_done()) {
        // The client may hold its body back until it sees this 100. Sending it after the length
        // check spares the upload of a body already declared too large.
        if (head[http::field::expect] == "100-continue") {
          http::response<http::empty_body> cont{http::status::continue_, head.version()};
          bool sent = co_await send(stream, cont);
          if (!sent) co_return;
        }
        parser.body_limit(limit);
        beast::get_lowest_layer(stream).expires_after(kRequestTimeout);
        auto [body_error, body_n] =
            co_await http::async_read(stream, buffer, parser, tuple_awaitable);
        (void)body_n;
        if (body_error == http::error::body_limit) {
          bool ok = co_await refuse(stream, http::status::payload_too_large, "payload_too_large",
                                    "The request body is too large.", remote, began,
                                    std::string(head.target()), head.method_string(), limit);
          (void)ok;
          co_return;
        }
        if (body_error) {
          // Errors in the HTTP parser's category get an answer, as they do for the header; a
          // socket error or timeout ends the connection silently.
          if (body_error.category() == http::make_error_code(http::error::bad_target).category()) {
            bool ok = co_await refuse(stream, http::status::bad_request, "bad_request",
                                      "The request could not be read.", remote, began);
            (void)ok;
          }
          co_return;
        }
      }
      // This moves the message out of the parser, so head must not be used from here on.
      Request request = parser.release();
      // Copies for the access log, taken before the handler gets the request.
      std::string method(request.method_string());
      std::string target(request.target());
      // Storage and provider calls block, so the handler runs on the worker pool.
      auto handle = [this, &request, &remote]() -> asio::awaitable<Response> {
        co_return api.handle(request, remote);
      };
      // The handler refers to locals of this coroutine, which stay valid because it is suspended
      // here until the handler ends; it then resumes on its own strand. An exception from the
      // handler comes out of this co_await and ends the connection in serve.
      Response response = co_await asio::co_spawn(pool, handle, asio::use_awaitable);
      bool keep_alive = response.keep_alive();
      std::size_t bytes = response.body().size();
      unsigned status = response.result_int();
      bool written = co_await send(stream, response);
      // Logged even when the write failed, so status and bytes describe the answer that was
      // prepared.
      access_log(remote, method, target, status, bytes, began);
      if (!written) co_return;
      if (!keep_alive) {
        // The TLS shutdown tells the client that the answer is complete and not cut off. The
        // deadline bounds the wait for the peer's part of it.
        beast::get_lowest_layer(stream).expires_after(kHandshakeTimeout);
        auto [shutdown_error] = co_await stream.async_shutdown(tuple_awaitable);
        (void)shutdown_error;
        co_return;
      }
    }
  }

  // Answers a request that does not reach api.handle, in the error shape json_error uses. The
  // version is fixed at 11, meaning HTTP/1.1, as an unreadable request may offer none. The answer
  // announces a close and callers must return after it. Target and method are logged as "-" when
  // the caller passes none.
  asio::awaitable<bool> refuse(beast::ssl_stream<beast::tcp_stream>& stream, http::status status,
                               std::string_view code, std::string_view message,
                               const std::string& remote,
                               std::chrono::steady_clock::time_point began,
                               std::string target = "-", std::string_view method = "-",
                               std::optional<std::size_t> limit = std::nullopt) {
    Response res{status, 11};
    res.set(http::field::content_type, "application/json");
    res.set(http::field::cache_control, "no-store");
    json::object body{{"error", code}, {"message", message}};
    // A refused body says how large one may be, so a client can tell its user.
    if (limit) body["limit"] = *limit;
    res.body() = json::serialize(body);
    res.keep_alive(false);
    res.prepare_payload();
    std::size_t bytes = res.body().size();
    bool written = co_await send(stream, res);
    access_log(remote, method, target, static_cast<unsigned>(status), bytes, began);
    co_return written;
  }
};

// Opens, binds and listens at once, so a port already in use throws here and not in start.
// Connections are not accepted until start runs accept_loop.
Server::Server(Api& api, asio::ssl::context tls, const tcp::endpoint& listen, LogSink log,
               int io_threads, int worker_threads, ConnectionLimits limits)
    : state_(std::make_shared<State>(api, std::move(tls), std::move(log), worker_threads, limits)) {
  // Half the descriptors stay for the database, outgoing provider calls and the log.
  state_->limits.total =
      std::max<std::size_t>(1, std::min(state_->limits.total, open_file_limit() / 2));
  auto& acc = state_->acceptor;
  acc.open(listen.protocol());
  // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
  acc.set_option(asio::socket_base::reuse_address(true));
  acc.bind(listen);
  acc.listen(asio::socket_base::max_listen_connections);
  // Read back from the socket, because asking for port 0 lets the system choose one.
  port_ = acc.local_endpoint().port();
  threads_.reserve(io_threads);
  // Empty slots that start fills, at least one even for a count of 0. Until then they are not
  // joinable, and wait passes over them.
  for (int i = 0; i < std::max(1, io_threads); ++i) threads_.emplace_back();
}

// The limits in force, where total may be lower than asked for: with 1024 descriptors a wish for
// 10000 becomes 512.
const ConnectionLimits& Server::limits() const { return state_->limits; }

// A grace of 0 closes open connections without delay. After an earlier stop the call returns early
// and the first grace period stands.
Server::~Server() {
  stop(0);
  wait();
}

// Posts the task to the worker pool once per period, first after one full period. The next wait
// does not depend on the task being done, so runs of a slow task can overlap. Call it before
// start, because the timer list is changed without the mutex.
void Server::every(std::int64_t period_ms, std::function<void()> task) {
  auto timer = std::make_unique<asio::steady_timer>(state_->io);
  auto* t = timer.get();
  state_->timers.push_back(std::move(timer));
  auto state = state_;
  asio::co_spawn(
      state_->io,
      [state, t, period_ms, task]() -> asio::awaitable<void> {
        for (;;) {
          t->expires_after(std::chrono::milliseconds(period_ms));
          auto [ec] = co_await t->async_wait(tuple_awaitable);
          // stop cancels the timer, which arrives here as an error and ends the loop.
          if (ec) co_return;
          asio::post(state->pool, [task] {
            try {
              task();
            } catch (const std::exception&) {
              // Housekeeping tries again next period.
            }
          });
        }
      },
      asio::detached);
}

void Server::start() {
  // Spawned before the threads start, so that run finds work and does not return at once.
  asio::co_spawn(state_->io, state_->accept_loop(), asio::detached);
  for (auto& t : threads_) t = std::thread([state = state_] { state->io.run(); });
}

// Begins the shutdown and returns without waiting for it; wait does that. The flag turns new
// connections away, the acceptor and timers are closed on the io context, and connections still
// open after grace_ms are closed by force. Calls after the first do nothing.
void Server::stop(int grace_ms) {
  auto state = state_;
  {
    std::lock_guard lock(state->mutex);
    if (state->stopped) return;
    // Set under the mutex that admit is called with, so a connection racing with stop is either
    // already in streams or refused.
    state->stopped = true;
  }
  asio::post(state->io, [state, grace_ms] {
    beast::error_code ec;
    state->acceptor.close(ec);
    for (auto& t : state->timers) t->cancel();
    {
      std::lock_guard lock(state->mutex);
      if (state->streams.empty()) {
        state->io.stop();
        return;
      }
    }
    auto timer = std::make_shared<asio::steady_timer>(state->io);
    timer->expires_after(std::chrono::milliseconds(grace_ms));
    // The handler holds the timer itself, which would otherwise be destroyed at the end of this
    // block and cancel the wait.
    timer->async_wait([state, timer](beast::error_code) {
      std::lock_guard lock(state->mutex);
      for (auto& s : state->streams) {
        // Closed on the connection's own strand, where its coroutine touches the socket.
        asio::post(s->get_executor(), [s] {
          beast::error_code ignored;
          beast::get_lowest_layer(*s).socket().close(ignored);
        });
      }
      // Connections still listed end by themselves: with the socket closed their next operation
      // fails, and serve then erases them.
      if (state->streams.empty()) state->io.stop();
    });
  });
  // Once every connection has ended, nothing keeps the loop alive: run() returns by itself.
}

// Blocks until the io threads return, so stop must have been called. They are joined first because
// they post work to the pool, whose join then lets the tasks already posted finish.
void Server::wait() {
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  state_->pool.join();
}

}  // namespace qm::account
