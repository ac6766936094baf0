#include "agent_server.h"

#include <sys/socket.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "authorize.h"
#include "descriptor_limit.h"
#include "heap.h"
#include "transport.h"

namespace qm::mcp {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
// A new connection must send its whole request head this soon, and a keep-alive connection
// its next head this soon after the head's first byte: a client that trickles bytes or sends
// nothing at all cannot hold a connection for long.
constexpr auto kHeadTimeout = 5s;
constexpr auto kIdleTimeout = 120s;  // a keep-alive connection waiting for its next request
constexpr auto kBodyTimeout = 120s;  // reading a whole request body (up to 21 MiB)
constexpr auto kWriteTimeout = 30s;  // one write to a client that stopped reading
// After a request body this large, the memory it took is handed back to the system: the heap
// would otherwise keep the peak of the largest requests for the life of the application.
constexpr std::size_t kTrimAfterBody = 4 * 1024 * 1024;

constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

class Connection;

struct ServerState : EndpointStats {
  ServerState(editor::EditorBridge bridge, Authorization gate, EndpointOptions opts,
              std::size_t limit)
      : transport(std::move(bridge)),
        gate(std::move(gate)),
        options(std::move(opts)),
        max_connections(limit) {
    options.stats.reset();  // the observer holds this state; holding it back would be a cycle
  }

  StreamableHttp transport;
  const Authorization gate;
  EndpointOptions options;
  const std::size_t max_connections;

  mutable std::mutex mutex;
  std::uint64_t next_id = 0;
  std::map<std::uint64_t, std::weak_ptr<Connection>> live;

  std::size_t sessions() const override {
    return const_cast<StreamableHttp&>(transport).sessions().size();
  }
  std::size_t connections() const override {
    std::lock_guard lock(mutex);
    return live.size();
  }
  std::size_t connection_limit() const override { return max_connections; }
  void stop_all(bool now);
  // Whether a newly accepted connection may stay: below the limit it may; at the limit the
  // oldest connection still waiting for a request head is closed to make room, and without one
  // (every connection is answering or streaming) the new one is refused.
  bool admit();
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<ServerState> state)
      : stream_(std::move(socket)),
        buffer_(kMaxHead),
        state_(std::move(state)),
        accepted_(std::chrono::steady_clock::now()) {}

  asio::any_io_executor executor() { return stream_.get_executor(); }

  asio::awaitable<void> run(std::uint64_t id) {
    try {
      co_await serve();
    } catch (const std::exception& e) {
      if (std::getenv("QM_MCP_DEBUG")) std::fprintf(stderr, "connection: %s\n", e.what());
      // A broken connection ends here; its requests finish on their own.
    }
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
    std::lock_guard lock(state_->mutex);
    state_->live.erase(id);
  }

  // Graceful: the connection ends after the answer it is writing, or now when it is idle.
  // Immediate: the socket is closed whatever it is doing.
  void stop(bool now) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), now] {
      self->stopping_ = true;
      beast::error_code ec;
      if (now) {
        self->stream_.socket().close(ec);
      } else if (self->idle_) {
        self->stream_.socket().cancel(ec);
      }
    });
  }

  // Closes the connection to make room when it is still waiting for a request head; false when
  // it is not, or is already being closed.
  bool evict() {
    if (!awaiting_head_ || evicted_.exchange(true)) return false;
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      // Judged again on the strand: the head may have arrived in the meantime.
      if (!self->awaiting_head_) {
        self->evicted_ = false;
        return;
      }
      beast::error_code ec;
      self->stream_.socket().close(ec);
    });
    return true;
  }

 private:
  using Response = http::response<http::string_body>;

  asio::awaitable<void> serve() {
    bool first = true;
    for (;;) {
      if (stopping_) co_return;
      std::size_t body_size = 0;
      bool more = co_await serve_request(first, body_size);
      first = false;
      // The request and its answer are gone by now, so the trim can give their memory back.
      if (body_size > kTrimAfterBody) trim_heap();
      if (!more) co_return;
    }
  }

  // Reads one request head; false when the connection should end without an answer.
  asio::awaitable<bool> read_head(bool first, std::size_t& head_size) {
    using clock = std::chrono::steady_clock;
    // The first head is due soon after the connection opened; a later one may keep the client
    // waiting until it starts, and is due soon after its first byte.
    bool started = first || buffer_.size() > 0;
    stream_.expires_at(first ? accepted_ + kHeadTimeout
                             : clock::now() + (started ? kHeadTimeout : kIdleTimeout));
    for (;;) {
      std::string_view seen(static_cast<const char*>(buffer_.data().data()), buffer_.size());
      if (auto end = seen.find("\r\n\r\n"); end != std::string_view::npos) {
        head_size = end + 4;
        co_return true;
      }
      if (buffer_.size() >= kMaxHead) {
        co_await write_status(http::status::request_header_fields_too_large, 11, false);
        co_return false;
      }
      auto [read_error, n] = co_await stream_.async_read_some(
          buffer_.prepare(std::min<std::size_t>(4096, kMaxHead - buffer_.size())), tuple_awaitable);
      if (read_error) co_return false;
      buffer_.commit(n);
      if (!started && n > 0) {
        started = true;
        stream_.expires_after(kHeadTimeout);
      }
    }
  }

  asio::awaitable<bool> serve_request(bool first, std::size_t& body_size) {
    idle_ = true;
    awaiting_head_ = true;
    std::size_t head_size = 0;
    bool have_head = co_await read_head(first, head_size);
    awaiting_head_ = false;
    if (!have_head) co_return false;
    idle_ = false;
    std::string head(static_cast<const char*>(buffer_.data().data()), head_size);
    buffer_.consume(head_size);

    http::request_parser<http::string_body> parser;
    parser.header_limit(kMaxHead);
    parser.body_limit(boost::none);  // judged after the gate, so refusals come in order
    beast::error_code parse_error;
    parser.put(asio::buffer(head), parse_error);
    if (parse_error || !parser.is_header_done()) {
      co_await write_status(http::status::bad_request, 11, false);
      co_return false;
    }
    auto& header = parser.get();
    const unsigned version = header.version();
    bool has_body = parser.chunked() || (parser.content_length() && *parser.content_length() > 0);
    // A refused request's body is not read; the connection cannot carry on after it.
    bool can_continue = header.keep_alive() && !has_body;

    if (auto refusal = authorize(state_->gate, head)) {
      co_await write_status(*refusal, version, can_continue);
      if (!can_continue) co_return false;
      co_return true;
    }
    std::string_view target = header.target();
    target = target.substr(0, target.find('?'));
    if (target != kEndpointPath) {
      co_await write_status(http::status::not_found, version, can_continue);
      if (!can_continue) co_return false;
      co_return true;
    }
    if (parser.content_length() && *parser.content_length() > kMaxRequestBody) {
      co_await write_reply(StreamableHttp::payload_too_large(), version, false);
      co_return false;
    }
    if (!parser.is_done()) {
      parser.body_limit(kMaxRequestBody);
      stream_.expires_after(kBodyTimeout);
      auto [body_error, read_size] =
          co_await http::async_read(stream_, buffer_, parser, tuple_awaitable);
      body_size = read_size;
      if (body_error == http::error::body_limit) {
        co_await write_reply(StreamableHttp::payload_too_large(), version, false);
        co_return false;
      }
      if (body_error) co_return false;
    }
    auto request = parser.release();
    bool keep_alive = request.keep_alive();
    auto reply = state_->transport.handle(request, stream_.get_executor());
    if (reply.stream_end) {
      co_await write_event_stream(reply, version);
      co_return false;
    }
    bool ok = false;
    if (reply.pending) {
      bool written = co_await write_pending(*reply.pending, version, keep_alive);
      ok = written;
    } else {
      bool written = co_await write_reply(reply, version, keep_alive);
      ok = written;
    }
    co_return ok&& keep_alive;
  }

  asio::awaitable<bool> write_status(http::status status, unsigned version, bool keep_alive) {
    Response res{status, version};
    if (status == http::status::unauthorized) res.set(http::field::www_authenticate, "Bearer");
    bool written = co_await write(res, keep_alive);
    co_return written;
  }

  asio::awaitable<bool> write_reply(const TransportReply& reply, unsigned version,
                                    bool keep_alive) {
    Response res{reply.status, version};
    for (const auto& [name, value] : reply.headers) res.set(name, value);
    if (!reply.content_type.empty()) res.set(http::field::content_type, reply.content_type);
    res.body() = reply.body;
    bool written = co_await write(res, keep_alive);
    co_return written;
  }

  asio::awaitable<bool> write(Response& res, bool keep_alive) {
    res.keep_alive(keep_alive && !stopping_);
    res.prepare_payload();
    stream_.expires_after(kWriteTimeout);
    auto [ec, n] = co_await http::async_write(stream_, res, tuple_awaitable);
    (void)n;
    co_return !ec;
  }

  asio::awaitable<bool> write_chunk(std::string_view data) {
    stream_.expires_after(kWriteTimeout);
    auto [ec, n] =
        co_await asio::async_write(stream_, http::make_chunk(asio::buffer(data)), tuple_awaitable);
    (void)n;
    co_return !ec;
  }

  asio::awaitable<bool> start_event_stream(unsigned version) {
    http::response<http::empty_body> res{http::status::ok, version};
    res.set(http::field::content_type, "text/event-stream");
    res.set(http::field::cache_control, "no-cache");
    res.set("X-Accel-Buffering", "no");
    res.keep_alive(true);
    res.chunked(true);
    http::response_serializer<http::empty_body> serializer{res};
    stream_.expires_after(kWriteTimeout);
    auto [ec, n] = co_await http::async_write_header(stream_, serializer, tuple_awaitable);
    (void)n;
    co_return !ec;
  }

  // True once the peer has closed its end (or the socket failed). A wake-up for readability can
  // be stale (the edge of bytes already read), and bytes of a next, pipelined request mean the
  // peer is still there; a peek tells them apart without taking anything from the socket.
  bool peer_gone() {
    auto& socket = stream_.socket();
    beast::error_code ec;
    if (socket.available(ec) > 0) return false;
    if (ec) return true;
    char probe;
    int n = static_cast<int>(::recv(socket.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT));
    if (n > 0) return false;
    if (n == 0) return true;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  }

  // Waits for an answer being worked out. A fast one goes out as one JSON body; a slow one, when
  // the client accepts it, as an event stream that carries keep-alive comments until the answer.
  asio::awaitable<bool> write_pending(PendingAnswer& pending, unsigned version, bool keep_alive) {
    const auto& options = state_->options;
    bool streaming = false;
    bool watch_peer = buffer_.size() == 0;  // pipelined bytes already read would confuse it
    stream_.expires_never();
    while (!pending.text) {
      pending.ready.expires_after(streaming ? options.keep_alive_every : options.stream_after);
      if (watch_peer) {
        auto woke = co_await (pending.ready.async_wait(tuple_awaitable) ||
                              stream_.socket().async_wait(tcp::socket::wait_read, tuple_awaitable));
        if (woke.index() == 1) {
          if (peer_gone()) {
            // Closing the connection is how a per-request client cancels; a handshake-era client
            // cancels with a notification, so its request carries on and the answer is dropped.
            if (pending.per_request) fire(pending.cancelled);
            co_return false;
          }
          watch_peer = false;
          continue;
        }
      } else {
        co_await pending.ready.async_wait(tuple_awaitable);
      }
      if (pending.text) break;
      if (!streaming) {
        if (!pending.may_stream || version < 11) continue;
        bool started = co_await start_event_stream(version);
        if (!started) co_return false;
        streaming = true;
      } else {
        bool written = co_await write_chunk(": keep-alive\n\n");
        if (!written) co_return false;
      }
    }
    if (!streaming) {
      TransportReply reply;
      reply.status = pending.status;
      reply.content_type = "application/json";
      reply.body = std::move(*pending.text);
      bool written = co_await write_reply(reply, version, keep_alive);
      co_return written;
    }
    std::string event = "event: message\ndata: ";
    event += *pending.text;
    event += "\n\n";
    bool written = co_await write_chunk(event);
    if (!written) co_return false;
    stream_.expires_after(kWriteTimeout);
    auto [ec, n] = co_await asio::async_write(stream_, http::make_chunk_last(), tuple_awaitable);
    (void)n;
    co_return !ec && keep_alive && !stopping_;
  }

  asio::awaitable<void> keep_alive_comments() {
    asio::steady_timer timer(stream_.get_executor());
    for (;;) {
      timer.expires_after(state_->options.keep_alive_every);
      auto [ec] = co_await timer.async_wait(tuple_awaitable);
      if (ec) co_return;
      bool written = co_await write_chunk(": keep-alive\n\n");
      if (!written) co_return;
    }
  }

  asio::awaitable<void> until_peer_closes() {
    for (;;) {
      auto [ec] = co_await stream_.socket().async_wait(tcp::socket::wait_read, tuple_awaitable);
      if (ec || peer_gone()) co_return;
      beast::error_code read_error;
      if (stream_.socket().available(read_error) == 0) continue;  // a stale wake-up
      // A client sends nothing on its stream connection; whatever it does send is discarded.
      char sink[512];
      stream_.socket().read_some(asio::buffer(sink), read_error);
      if (read_error) co_return;
    }
  }

  // The server-to-client stream of a session. This server sends agents nothing of its own, so it
  // carries keep-alive comments until the session ends or the client goes away; the connection
  // closes with it.
  asio::awaitable<void> write_event_stream(const TransportReply& reply, unsigned version) {
    bool started = co_await start_event_stream(version);
    if (started) {
      stream_.expires_never();
      auto end = reply.stream_end;
      co_await (end->wait() || keep_alive_comments() || until_peer_closes());
    }
    reply.stream_session->close_stream(reply.stream_end);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::shared_ptr<ServerState> state_;
  bool stopping_ = false;  // on the strand
  bool idle_ = false;
  // Written on the strand, read by the acceptor choosing a connection to close.
  std::atomic<bool> awaiting_head_{false};
  std::atomic<bool> evicted_{false};
  const std::chrono::steady_clock::time_point accepted_;
};

void ServerState::stop_all(bool now) {
  std::vector<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard lock(mutex);
    for (auto& [id, weak] : live) {
      if (auto c = weak.lock()) connections.push_back(std::move(c));
    }
  }
  for (auto& c : connections) c->stop(now);
}

bool ServerState::admit() {
  std::lock_guard lock(mutex);
  if (live.size() < max_connections) return true;
  // `live` is ordered by id, so the first one found is the oldest.
  for (auto& [id, weak] : live) {
    if (auto c = weak.lock(); c && c->evict()) return true;
  }
  return false;
}

}  // namespace

asio::awaitable<void> serve_agent_endpoint(tcp::acceptor acceptor, editor::EditorBridge bridge,
                                           std::string token, EndpointOptions options) {
  co_await asio::this_coro::reset_cancellation_state(asio::enable_total_cancellation());
  co_await asio::this_coro::throw_if_cancelled(false);
  auto executor = co_await asio::this_coro::executor;

  beast::error_code ec;
  auto local = acceptor.local_endpoint(ec);
  std::string host =
      options.host ? *options.host : "127.0.0.1:" + std::to_string(ec ? 0 : local.port());
  keep_large_blocks_returnable();
  std::size_t limit = options.max_connections;
  if (limit == 0) limit = connection_cap(raise_open_file_limit());
  auto state = std::make_shared<ServerState>(
      std::move(bridge), Authorization::for_token(token, std::move(host)), options, limit);
  if (options.stats) *options.stats = state;

  asio::steady_timer backoff(executor);
  for (;;) {
    auto [accept_error, socket] =
        co_await acceptor.async_accept(asio::make_strand(acceptor.get_executor()), tuple_awaitable);
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) break;
    if (accept_error) {
      if (accept_error == asio::error::operation_aborted || !acceptor.is_open()) break;
      // Out of descriptors and the like: pause instead of spinning on the failure.
      backoff.expires_after(50ms);
      co_await backoff.async_wait(tuple_awaitable);
      continue;
    }
    if (!state->admit()) {
      // Every connection is busy answering: holding more would risk running the application
      // out of descriptors.
      socket.close(ec);
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto connection = std::make_shared<Connection>(std::move(socket), state);
    std::uint64_t id;
    {
      std::lock_guard lock(state->mutex);
      id = state->next_id++;
      state->live.emplace(id, connection);
    }
    asio::co_spawn(
        connection->executor(), [connection, id]() { return connection->run(id); }, asio::detached);
  }

  acceptor.close(ec);
  state->transport.shutdown();
  state->stop_all(false);
  co_await asio::this_coro::reset_cancellation_state(asio::enable_terminal_cancellation());
  bool forced = false;
  asio::steady_timer poll(executor);
  while (state->connections() > 0) {
    poll.expires_after(10ms);
    co_await poll.async_wait(tuple_awaitable);
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (!forced && cancellation.cancelled() != asio::cancellation_type::none) {
      state->stop_all(true);
      forced = true;
    }
  }
}

}  // namespace qm::mcp
