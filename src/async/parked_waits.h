// Completion handlers that our primitives hold outside Asio's own queues, and the execution
// context service that unwinds them when the context shuts down.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <map>
#include <memory>
#include <mutex>

namespace qm::async {

namespace detail {

// Something holding a completion handler outside the execution context's own queues.
class ParkedWait {
 public:
  virtual ~ParkedWait() = default;
  // Destroys the parked handler without calling it (the context is shutting down).
  virtual void abandon() = 0;
};

// Asio destroys the handlers it holds when an execution context shuts down, so suspended
// coroutines are unwound while their timers and sockets are still valid. Handlers parked in our
// slots are invisible to it; this service gives them the same treatment.
class ParkedWaits : public boost::asio::execution_context::service {
 public:
  using key_type = ParkedWaits;
  static inline boost::asio::execution_context::id id;

  explicit ParkedWaits(boost::asio::execution_context& context)
      : boost::asio::execution_context::service(context) {}

  static ParkedWaits& of(const boost::asio::any_io_executor& executor) {
    return boost::asio::use_service<ParkedWaits>(
        boost::asio::query(executor, boost::asio::execution::context));
  }

  void park(ParkedWait* wait, std::weak_ptr<ParkedWait> owner) {
    std::lock_guard lock(mutex_);
    waits_[wait] = std::move(owner);
  }
  void unpark(ParkedWait* wait) {
    std::lock_guard lock(mutex_);
    waits_.erase(wait);
  }

 private:
  void shutdown() override {
    std::map<ParkedWait*, std::weak_ptr<ParkedWait>> waits;
    {
      std::lock_guard lock(mutex_);
      waits.swap(waits_);
    }
    for (auto& [raw, weak] : waits) {
      if (auto wait = weak.lock()) wait->abandon();
    }
  }

  std::mutex mutex_;
  std::map<ParkedWait*, std::weak_ptr<ParkedWait>> waits_;
};

}  // namespace detail

}  // namespace qm::async
