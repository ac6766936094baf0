// A stand-in for the editor page's channel and helpers to run bridge coroutines from tests.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "editor/editor_bridge.h"

namespace qm::editor::testing {

// Records every message the bridge sends, and can be told to refuse sends (a page that is gone).
class FakeChannel {
 public:
  // Captures `this`, so the FakeChannel must outlive any use the bridge makes of the returned
  // function. An attempt is recorded before the refusal check: after `refuse_sends`, a message
  // still shows up in `attempts()` but not in `messages()`, and the sender gets false.
  EditorChannel channel() {
    return [this](const boost::json::value& message) {
      std::lock_guard lock(mutex_);
      attempts_.push_back(message);
      if (!accept_) return false;
      messages_.push_back(message);
      changed_.notify_all();
      return true;
    };
  }

  void refuse_sends() {
    std::lock_guard lock(mutex_);
    accept_ = false;
  }

  std::vector<boost::json::value> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<boost::json::value> attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }

  // Waits until at least `count` messages were delivered; false after `limit`.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // The predicate is checked before sleeping, so messages that came in earlier count and the
    // call returns at once when enough are there.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
  }

  // Takes no lock itself because `messages()` locks and returns a copy; locking here as well would
  // deadlock on the non-recursive mutex. Ids come out in delivery order, and refused sends are
  // left out.
  std::vector<std::string> ids_of(std::string_view type) const {
    std::vector<std::string> ids;
    for (const auto& m : messages()) {
      if (m.at("type").as_string() == type) ids.emplace_back(m.at("id").as_string());
    }
    return ids;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool accept_ = true;
  std::vector<boost::json::value> messages_;
  std::vector<boost::json::value> attempts_;
};

inline boost::json::array catalogue(std::initializer_list<const char*> names) {
  boost::json::array tools;
  for (const char* name : names) {
    tools.push_back(boost::json::object{{"name", name},
                                        {"inputSchema", boost::json::object{{"type", "object"}}}});
  }
  return tools;
}

inline EditorReply ok_reply(boost::json::value data) {
  EditorReply reply;
  reply.ok = true;
  reply.data = std::move(data);
  return reply;
}

template <class T>
std::future<T> start(boost::asio::thread_pool& pool, boost::asio::awaitable<T> task) {
  // The task begins on a pool thread straight away. An exception that leaves it is rethrown by the
  // future's `get()`.
  return boost::asio::co_spawn(pool, std::move(task), boost::asio::use_future);
}

// A reply gives the fixed text "(reply)", so comparing with an expected failure text fails
// readably instead of throwing.
inline std::string failure_of(const CallResult& result) {
  if (const auto* f = std::get_if<CallFailure>(&result)) return f->message;
  return "(reply)";
}

}  // namespace qm::editor::testing
