// A flag set once, awaited by any number of tasks on Boost.Asio.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <mutex>
#include <optional>

#include "async/notifier.h"
#include "async/wait_outcome.h"

namespace qm::async {

// Set once, waited on by any number of tasks, each with its own optional time limit.
class Latch {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      if (set_) return;
      set_ = true;
    }
    waiters_.notify_all();
  }

  bool is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
  }

  // True once set; false when the limit passed or the wait was cancelled first.
  boost::asio::awaitable<bool> wait(
      std::optional<std::chrono::steady_clock::duration> limit = std::nullopt) {
    auto woken = waiters_.subscribe();
    if (is_set()) co_return true;
    auto outcome = co_await woken->wait(limit);
    co_return outcome == WaitOutcome::value;
  }

 private:
  mutable std::mutex mutex_;
  bool set_ = false;
  Notifier waiters_;
};

}  // namespace qm::async
