// A wake-all notifier for tasks waiting on Boost.Asio, woken from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "async/one_shot.h"

namespace qm::async {

// Wakes every task that subscribed before `notify_all`. Subscribing first and checking the
// condition after closes the window in which a wake-up could be missed.
class Notifier {
 public:
  std::shared_ptr<OneShot<Unit>> subscribe() {
    auto waiter = OneShot<Unit>::make();
    std::lock_guard lock(mutex_);
    std::erase_if(waiters_, [](const auto& w) { return w.expired(); });
    waiters_.push_back(waiter);
    return waiter;
  }

  void notify_all() {
    std::vector<std::weak_ptr<OneShot<Unit>>> waiters;
    {
      std::lock_guard lock(mutex_);
      waiters.swap(waiters_);
    }
    for (auto& w : waiters) {
      if (auto waiter = w.lock()) waiter->send(Unit{});
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<OneShot<Unit>>> waiters_;
};

}  // namespace qm::async
