#include "editor_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tool_result.h"

namespace qm::mcp {
namespace asio = boost::asio;
namespace json = boost::json;
using namespace asio::experimental::awaitable_operators;

namespace {

// Waits until the request is cancelled; ends early, without effect, when the race it is part of
// is decided by the other side.
asio::awaitable<void> until_cancelled(CancelSignal cancelled) {
  if (!cancelled) {
    // Nothing can cancel this request: park until the race is decided elsewhere.
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer forever(executor, asio::steady_timer::time_point::max());
    co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return;
  }
  co_await cancelled->wait();
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, d);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// The bridge reports its failures as values; anything it throws besides cancellation would leave
// the race waiting on the other side, so it is turned into the disconnection text.
// (Wrapped, because the race operator would flatten a variant result into its own.)
struct Relayed {
  editor::CallResult result;
};

asio::awaitable<Relayed> relay(const editor::EditorBridge& bridge, std::string name,
                               json::value input) {
  try {
    auto result = co_await bridge.call(std::move(name), std::move(input));
    co_return Relayed{std::move(result)};
  } catch (const std::exception&) {
    co_return Relayed{editor::CallFailure{std::string(editor::kEditorDisconnected)}};
  }
}

}  // namespace

json::object EditorServer::server_info() {
  json::object info;
  info["name"] = kServerName;
  info["version"] = kServerVersion;
  return info;
}

json::object EditorServer::capabilities() {
  json::object caps;
  caps["tools"] = json::object();
  return caps;
}

asio::awaitable<std::variant<json::object, RpcError>> EditorServer::list_tools(
    CancelSignal cancelled) const {
  auto listing = bridge_.tools();
  auto outcome =
      co_await (std::move(listing) || sleep_for(kToolListWait) || until_cancelled(cancelled));
  if (outcome.index() == 0) {
    json::object result;
    result["tools"] = tools_in_profile(std::get<0>(outcome), profile_);
    co_return result;
  }
  if (outcome.index() == 1) co_return RpcError{-32603, std::string(editor::kEditorStillOpening)};
  co_return RpcError{-32603, "The request was cancelled."};
}

asio::awaitable<json::object> EditorServer::call_tool(std::string name, json::value input,
                                                      CancelSignal cancelled) const {
  bool images = allows_images(bridge_.returns_images(name), input);
  auto relayed = relay(bridge_, std::move(name), std::move(input));
  auto outcome = co_await (std::move(relayed) || until_cancelled(cancelled));
  if (outcome.index() == 1) co_return tool_failure(editor::kToolCallCancelled);
  auto& result = std::get<0>(outcome).result;
  if (auto* failure = std::get_if<editor::CallFailure>(&result)) {
    co_return tool_failure(failure->message);
  }
  co_return tool_result(std::get<editor::EditorReply>(result), images);
}

}  // namespace qm::mcp
