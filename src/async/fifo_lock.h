// An asynchronous lock for tasks on Boost.Asio that hands itself on in arrival order.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "async/one_shot.h"
#include "async/wait_outcome.h"

namespace qm::async {

// An asynchronous mutual-exclusion lock served first come, first served.
class FifoLock {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(FifoLock* lock) : lock_(lock) {}
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        lock_ = std::exchange(other.lock_, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() {
      if (lock_) std::exchange(lock_, nullptr)->unlock();
    }
    explicit operator bool() const { return lock_ != nullptr; }

   private:
    FifoLock* lock_ = nullptr;
  };

  // Resolves once the lock is held. Cancelling the wait throws boost::system::system_error
  // (operation aborted) and leaves the queue without this task.
  boost::asio::awaitable<Guard> lock() {
    std::shared_ptr<OneShot<Unit>> waiter;
    {
      std::lock_guard lock(mutex_);
      if (!held_) {
        held_ = true;
        co_return Guard(this);
      }
      waiter = OneShot<Unit>::make();
      queue_.push_back(waiter);
    }
    auto outcome = co_await waiter->wait();
    if (outcome == WaitOutcome::value) co_return Guard(this);
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  }

  // How many tasks are queued for the lock (some may have given up since).
  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  void unlock() {
    for (;;) {
      std::shared_ptr<OneShot<Unit>> next;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          held_ = false;
          return;
        }
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      // A waiter that gave up refuses the hand-over; the next in line gets it.
      if (next->send(Unit{})) return;
    }
  }

  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::shared_ptr<OneShot<Unit>>> queue_;
};

}  // namespace qm::async
