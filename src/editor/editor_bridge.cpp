#include "editor/editor_bridge.h"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <map>
#include <mutex>

#include "async/notifier.h"
#include "async/one_shot.h"
#include "async/wait_outcome.h"
#include "editor/uuid.h"

namespace qm::editor {

namespace json = boost::json;
using async::Notifier;
using async::OneShot;
using async::WaitOutcome;

namespace {

struct RegisteredEditor {
  std::string connection_id;
  json::array tools;
  std::vector<std::string> image_tools;  // tools marked with kImageResultAnnotation
  EditorChannel channel;
};

using ReplySlot = OneShot<EditorReply>;

// Sends on a channel that belongs to the page; a throwing channel counts as a failed send.
bool send_on(const EditorChannel& channel, const json::value& message) noexcept {
  if (!channel) return false;
  try {
    return channel(message);
  } catch (...) {
    return false;
  }
}

}  // namespace

struct EditorBridge::Inner {
  explicit Inner(std::chrono::steady_clock::duration limit) : call_time_limit(limit) {}

  const std::chrono::steady_clock::duration call_time_limit;

  // Everything below `mutex` is the editor state; the notifier lives outside it.
  mutable std::mutex mutex;
  std::optional<RegisteredEditor> editor;
  std::map<std::string, std::shared_ptr<ReplySlot>, std::less<>> pending;

  Notifier registered;

  void close_all_locked() {
    for (auto& [id, slot] : pending) slot->close();
    pending.clear();
  }
};

// Exists while one call waits for its reply. Removing the pending entry is the one point of
// decision between the editor's reply and everything else that ends a call: whoever removes it
// first wins. Finding the entry still there means the call ended without its reply, and the
// editor must be told to stop working on it.
class EditorBridge::PendingCall {
 public:
  PendingCall(std::shared_ptr<Inner> inner, std::string id, EditorChannel channel)
      : inner_(std::move(inner)), id_(std::move(id)), channel_(std::move(channel)) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  ~PendingCall() {
    if (withdraw()) send_cancel();
  }

  // Removes the entry; true when it was still there. Only the first withdrawal can be true.
  bool withdraw() {
    if (withdrawn_) return false;
    withdrawn_ = true;
    std::lock_guard lock(inner_->mutex);
    return inner_->pending.erase(id_) > 0;
  }

  void send_cancel() { send_on(channel_, cancel_message(id_)); }

 private:
  std::shared_ptr<Inner> inner_;
  std::string id_;
  EditorChannel channel_;
  bool withdrawn_ = false;
};

EditorBridge::EditorBridge() : EditorBridge(kCallTimeLimit) {}

EditorBridge::EditorBridge(std::chrono::steady_clock::duration call_time_limit)
    : inner_(std::make_shared<Inner>(call_time_limit)) {}

void EditorBridge::register_editor(std::string connection_id, json::array tools,
                                   EditorChannel channel) {
  std::vector<std::string> image_tools = take_image_result_tools(tools);
  {
    std::lock_guard lock(inner_->mutex);
    // The waiting calls fail with "disconnected"; their entries are gone, so their clean-up sends
    // no cancel to either editor.
    inner_->close_all_locked();
    inner_->editor = RegisteredEditor{std::move(connection_id), std::move(tools),
                                      std::move(image_tools), std::move(channel)};
  }
  inner_->registered.notify_all();
}

void EditorBridge::unregister_editor(std::string_view connection_id) {
  std::lock_guard lock(inner_->mutex);
  if (!inner_->editor || inner_->editor->connection_id != connection_id) return;
  inner_->editor.reset();
  inner_->close_all_locked();
}

void EditorBridge::disconnect_editor() {
  std::lock_guard lock(inner_->mutex);
  inner_->editor.reset();
  inner_->close_all_locked();
}

void EditorBridge::finish_editor_call(std::string_view connection_id, std::string_view call_id,
                                      EditorReply reply) {
  std::lock_guard lock(inner_->mutex);
  if (!inner_->editor || inner_->editor->connection_id != connection_id) return;
  auto it = inner_->pending.find(call_id);
  if (it == inner_->pending.end()) return;
  // Stored under the lock together with the removal, so that a caller whose time limit fired at
  // the same moment and then finds the entry gone can still collect the reply. Storing only
  // wakes the waiter (by posting), it never runs it here.
  it->second->store(std::move(reply));
  inner_->pending.erase(it);
}

boost::asio::awaitable<json::array> EditorBridge::tools() const {
  for (;;) {
    auto woken = inner_->registered.subscribe();
    std::optional<json::array> tools;
    {
      std::lock_guard lock(inner_->mutex);
      if (inner_->editor) tools = inner_->editor->tools;
    }
    if (tools) co_return std::move(*tools);
    auto outcome = co_await woken->wait();
    if (outcome == WaitOutcome::cancelled) {
      throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
  }
}

bool EditorBridge::returns_images(std::string_view name) const {
  std::lock_guard lock(inner_->mutex);
  if (!inner_->editor) return false;
  const auto& marked = inner_->editor->image_tools;
  return std::find(marked.begin(), marked.end(), name) != marked.end();
}

boost::asio::awaitable<CallResult> EditorBridge::call(std::string name, json::value input) const {
  auto executor = co_await boost::asio::this_coro::executor;
  std::string id = random_uuid_hyphenated();
  auto slot = ReplySlot::make();
  EditorChannel channel;
  std::optional<std::string_view> refusal;
  {
    std::lock_guard lock(inner_->mutex);
    if (!inner_->editor) {
      refusal = kEditorStillOpening;
    } else {
      bool offered = false;
      for (const auto& tool : inner_->editor->tools) {
        const auto* tool_name = tool.as_object().if_contains("name");
        if (tool_name && tool_name->is_string() && tool_name->get_string() == name) {
          offered = true;
          break;
        }
      }
      if (!offered) {
        refusal = kToolNotProvided;
      } else {
        inner_->pending.emplace(id, slot);
        channel = inner_->editor->channel;
      }
    }
  }
  if (refusal) co_return CallFailure{std::string(*refusal)};

  PendingCall guard(inner_, id, channel);
  if (input.is_null()) input = json::object();
  if (!send_on(channel, call_message(id, name, input))) {
    co_return CallFailure{std::string(kEditorDisconnected)};
  }

  WaitOutcome outcome = WaitOutcome::cancelled;
  try {
    outcome =
        co_await slot->async_wait(executor, inner_->call_time_limit, boost::asio::use_awaitable);
  } catch (const boost::system::system_error& e) {
    // A coroutine cancelled before it reached the wait refuses to start it.
    if (e.code() != boost::asio::error::operation_aborted) throw;
  }
  switch (outcome) {
    case WaitOutcome::value:
      if (auto reply = slot->take()) co_return std::move(*reply);
      co_return CallFailure{std::string(kEditorDisconnected)};
    case WaitOutcome::closed:
      co_return CallFailure{std::string(kEditorDisconnected)};
    case WaitOutcome::timed_out:
      if (guard.withdraw()) {
        guard.send_cancel();
        co_return CallFailure{std::string(kEditorDidNotConfirm)};
      }
      // The reply (or a new registration) removed the entry just before the limit fired.
      if (auto reply = slot->take()) co_return std::move(*reply);
      co_return CallFailure{std::string(kEditorDisconnected)};
    case WaitOutcome::cancelled:
      break;
  }
  co_return CallFailure{std::string(kToolCallCancelled)};
}

bool EditorBridge::has_editor() const {
  std::lock_guard lock(inner_->mutex);
  return inner_->editor.has_value();
}

std::size_t EditorBridge::pending_count() const {
  std::lock_guard lock(inner_->mutex);
  return inner_->pending.size();
}

}  // namespace qm::editor
