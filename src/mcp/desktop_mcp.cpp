#include "mcp/desktop_mcp.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <future>
#include <optional>

#include "async/fifo_lock.h"
#include "async/latch.h"
#include "mcp/access_token.h"
#include "mcp/agent_server.h"

namespace qm::mcp {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::tcp;

namespace {

// After an abort, how long a stop still waits for the server to end before giving up on it.
// An aborted server ends at its next suspension, so this only guards against a server that
// ignores the abort holding the server lock, and with it every later command, forever.
constexpr std::chrono::seconds kAbortWait{5};

std::string with_reason(std::string_view prefix, std::string_view reason) {
  std::string text(prefix);
  text.push_back(' ');
  text.append(reason);
  return text;
}

// The handle of a spawned server: it can say whether the server has finished, be awaited with
// a limit, and be asked to stop or aborted.
struct ServerTask : std::enable_shared_from_this<ServerTask> {
  explicit ServerTask(const asio::any_io_executor& runtime) : strand(asio::make_strand(runtime)) {}

  // Cancellation signals are not thread-safe; every emission goes through the task's strand.
  void emit(asio::cancellation_type_t type) {
    asio::post(strand, [self = shared_from_this(), type] { self->signal.emit(type); });
  }

  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal signal;
  async::Latch finished;
};

struct RunningServer {
  std::string token;
  std::shared_ptr<ServerTask> task;
};

asio::awaitable<void> serve_endpoint(tcp::acceptor acceptor, editor::EditorBridge bridge,
                                     std::string token) {
  co_await serve_agent_endpoint(std::move(acceptor), std::move(bridge), std::move(token));
}

}  // namespace

struct DesktopMcp::State {
  fs::path token_path;
  fs::path preference_path;
  asio::any_io_executor runtime;
  std::uint16_t port;
  Serve serve;
  editor::EditorBridge bridge;

  // The runtime below is only touched while holding the server lock.
  async::FifoLock server_lock;
  std::optional<RunningServer> server;
  std::optional<std::string> error;

  McpStatus runtime_status() const {
    McpStatus status;
    status.running = server && !server->task->finished.is_set();
    status.url = endpoint_url(port);
    if (status.running) status.token = server->token;
    status.error = error;
    return status;
  }

  // Binds the listener and spawns the server; on failure returns the error text.
  std::optional<std::string> start() {
    auto token = read_or_create_token(token_path);
    if (auto* failure = std::get_if<FileError>(&token)) {
      return with_reason(kCouldNotStart, failure->message);
    }
    boost::system::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    tcp::acceptor acceptor(runtime);
    acceptor.open(endpoint.protocol(), ec);
    // A restart right after a stop must not trip over the old connections' TIME_WAIT; this
    // does not let two listeners share the port.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return with_reason(kCouldNotStart, ec.message());

    auto task = std::make_shared<ServerTask>(runtime);
    std::string& token_text = std::get<std::string>(token);
    asio::co_spawn(task->strand, serve(std::move(acceptor), bridge, token_text),
                   asio::bind_cancellation_slot(task->signal.slot(), [task](std::exception_ptr) {
                     // The outcome is ignored; only the end counts.
                     task->finished.set();
                   }));
    // A record still here belongs to a server that ended by itself.
    server = RunningServer{std::move(token_text), std::move(task)};
    return std::nullopt;
  }
};

DesktopMcp::DesktopMcp(fs::path token_path, asio::any_io_executor runtime, std::uint16_t port,
                       Serve serve)
    : state_(std::make_shared<State>()) {
  state_->preference_path = preference_path_for(token_path);
  state_->token_path = std::move(token_path);
  state_->runtime = std::move(runtime);
  state_->port = port;
  state_->serve = serve ? std::move(serve) : Serve(serve_endpoint);
}

DesktopMcp::~DesktopMcp() {
  if (state_->server && !state_->server->task->finished.is_set()) {
    state_->server->task->emit(asio::cancellation_type::terminal);
  }
}

const editor::EditorBridge& DesktopMcp::bridge() const { return state_->bridge; }
const asio::any_io_executor& DesktopMcp::runtime() const { return state_->runtime; }

namespace {

// Stops a running server: gracefully within the grace, then aborted. The caller holds the lock.
asio::awaitable<void> stop_server_with(DesktopMcp::State& s) {
  if (!s.server) co_return;
  auto task = std::move(s.server->task);
  s.server.reset();
  task->emit(asio::cancellation_type::total);
  // Kept out of the condition: GCC 12 miscompiles a co_await inside an if condition here.
  const bool ended_in_grace = co_await task->finished.wait(kShutdownGrace);
  if (!ended_in_grace) {
    task->emit(asio::cancellation_type::terminal);
    co_await task->finished.wait(kAbortWait);
  }
}

asio::awaitable<void> shut_down_with(std::shared_ptr<DesktopMcp::State> s) {
  auto held = co_await s->server_lock.lock();
  s->bridge.disconnect_editor();
  co_await stop_server_with(*s);
}

asio::awaitable<McpStatus> set_enabled_with(std::shared_ptr<DesktopMcp::State> s, bool enabled) {
  auto held = co_await s->server_lock.lock();
  s->error.reset();
  if (auto failure = save_preference(s->preference_path, enabled)) {
    s->error = with_reason(kCouldNotSavePreference, failure->message);
    co_return s->runtime_status();
  }
  if (enabled) {
    if (!(s->server && !s->server->task->finished.is_set())) {
      try {
        s->error = s->start();
      } catch (const std::exception& e) {
        s->error = with_reason(kCouldNotStart, e.what());
      }
    }
    co_return s->runtime_status();
  }
  co_await stop_server_with(*s);
  co_return s->runtime_status();
}

asio::awaitable<McpStatus> status_with(std::shared_ptr<DesktopMcp::State> s) {
  auto held = co_await s->server_lock.lock();
  co_return s->runtime_status();
}

asio::awaitable<void> start_on_launch_with(std::shared_ptr<DesktopMcp::State> s) {
  auto exists = preference_file_exists(s->preference_path);
  if (auto* failure = std::get_if<FileError>(&exists)) {
    auto held = co_await s->server_lock.lock();
    s->error = with_reason(kCouldNotReadPreference, failure->message);
    co_return;
  }
  if (std::get<bool>(exists)) co_return;
  co_await set_enabled_with(s, true);
}

}  // namespace

asio::awaitable<void> DesktopMcp::start_on_launch() const { return start_on_launch_with(state_); }

asio::awaitable<McpStatus> DesktopMcp::set_enabled(bool enabled) const {
  return set_enabled_with(state_, enabled);
}

asio::awaitable<McpStatus> DesktopMcp::status() const { return status_with(state_); }

void DesktopMcp::shut_down() const {
  std::promise<void> done;
  auto finished = done.get_future();
  asio::co_spawn(state_->runtime, shut_down_with(state_),
                 [&done](std::exception_ptr) { done.set_value(); });
  finished.wait();
}

void DesktopMcp::set_enabled_async(bool enabled, std::function<void(McpStatus)> done) const {
  asio::co_spawn(
      state_->runtime, set_enabled_with(state_, enabled),
      [done = std::move(done)](std::exception_ptr, McpStatus status) { done(std::move(status)); });
}

void DesktopMcp::status_async(std::function<void(McpStatus)> done) const {
  asio::co_spawn(
      state_->runtime, status_with(state_),
      [done = std::move(done)](std::exception_ptr, McpStatus status) { done(std::move(status)); });
}

}  // namespace qm::mcp
