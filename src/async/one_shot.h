// A thread-safe slot for one value that one task waits on, with an optional time limit and
// per-operation cancellation.
//
// It exists because the waits it serves are completed from threads that do not own the waiting
// coroutine (the main thread delivering an editor reply, a registration waking tool listings),
// which Asio's own timers and channels do not allow without a strand.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "async/parked_waits.h"
#include "async/wait_outcome.h"

namespace qm::async {

// A slot for one value, sent once from any thread and awaited once. Whoever completes it first
// (send, close, time limit, cancellation) decides the outcome; everyone after finds it done.
template <class T>
class OneShot : public detail::ParkedWait, public std::enable_shared_from_this<OneShot<T>> {
 public:
  using Clock = std::chrono::steady_clock;

  static std::shared_ptr<OneShot> make() { return std::shared_ptr<OneShot>(new OneShot()); }

  ~OneShot() override {
    if (parked_in_) parked_in_->unpark(this);
  }

  // Stores the value for the waiter. False when the slot was already decided (the waiter stopped
  // waiting or a value or closing came first); the value is then dropped.
  bool send(T value) {
    Completion completion;
    {
      std::lock_guard lock(mutex_);
      if (decided_ || filled_) return false;
      filled_ = true;
      value_ = std::move(value);
      completion = decide_locked(WaitOutcome::value);
    }
    completion.run();
    return true;
  }

  // Stores the value even when the wait has already ended (timed out or cancelled), so that a
  // waiter that learns it lost a race can still collect it with `take`. False only when a value
  // or closing came first.
  bool store(T value) {
    Completion completion;
    {
      std::lock_guard lock(mutex_);
      if (filled_) return false;
      filled_ = true;
      value_ = std::move(value);
      if (!decided_) completion = decide_locked(WaitOutcome::value);
    }
    completion.run();
    return true;
  }

  // Ends the wait without a value. False when a value or closing came first.
  bool close() {
    Completion completion;
    {
      std::lock_guard lock(mutex_);
      if (filled_) return false;
      filled_ = true;
      if (decided_) return true;
      completion = decide_locked(WaitOutcome::closed);
    }
    completion.run();
    return true;
  }

  // The value, once the wait has completed with WaitOutcome::value.
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }

  // Waits for the slot to be decided, at most `limit` when given. Completes with the outcome,
  // never with an error; cancellation through the handler's slot completes with `cancelled`.
  // Only one wait per slot.
  template <class Token>
  auto async_wait(boost::asio::any_io_executor executor, std::optional<Clock::duration> limit,
                  Token&& token) {
    return boost::asio::async_initiate<Token, void(WaitOutcome)>(
        [self = this->shared_from_this(), executor, limit](auto handler) mutable {
          self->start(std::move(handler), std::move(executor), limit);
        },
        token);
  }

  // The same for a coroutine, on its own executor.
  boost::asio::awaitable<WaitOutcome> wait(std::optional<Clock::duration> limit = std::nullopt) {
    auto executor = co_await boost::asio::this_coro::executor;
    co_return co_await async_wait(executor, limit, boost::asio::use_awaitable);
  }

 private:
  using Handler = boost::asio::any_completion_handler<void(WaitOutcome)>;

  // A handler taken out under the lock, to be posted once the lock is released. (Moves go
  // through swap: assigning one any_completion_handler to another recurses in Boost 1.81.)
  struct Completion {
    Handler handler;
    boost::asio::any_io_executor executor;
    WaitOutcome outcome = WaitOutcome::value;

    Completion() = default;
    Completion(Handler h, boost::asio::any_io_executor ex, WaitOutcome o)
        : handler(std::move(h)), executor(std::move(ex)), outcome(o) {}
    Completion(Completion&& other) noexcept
        : handler(std::move(other.handler)),
          executor(std::move(other.executor)),
          outcome(other.outcome) {}
    Completion& operator=(Completion&& other) noexcept {
      handler.swap(other.handler);
      executor = std::move(other.executor);
      outcome = other.outcome;
      return *this;
    }

    void run() {
      if (!handler) return;
      boost::asio::post(executor,
                        [h = std::move(handler), o = outcome]() mutable { std::move(h)(o); });
    }
  };

  OneShot() = default;

  template <class H>
  void start(H handler, boost::asio::any_io_executor executor,
             std::optional<Clock::duration> limit) {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    Completion completion;
    {
      std::lock_guard lock(mutex_);
      if (decided_) {
        completion = Completion{Handler(std::move(handler)), executor, outcome_};
      } else {
        Handler(std::move(handler)).swap(handler_);
        executor_ = executor;
        parked_in_ = &detail::ParkedWaits::of(executor_);
        parked_in_->park(this, this->weak_from_this());
        if (limit) {
          timer_.emplace(executor, *limit);
          timer_->async_wait([self = this->shared_from_this()](boost::system::error_code ec) {
            if (!ec) self->expire();
          });
        }
        // The handler stays installed after completion and then does nothing; only the owner of
        // the slot may clear or replace it.
        if (slot.is_connected()) {
          slot.template emplace<CancelHandler>(this->weak_from_this());
        }
      }
    }
    completion.run();
  }

  struct CancelHandler {
    explicit CancelHandler(std::weak_ptr<OneShot> t)
        : target(std::move(t)) {}  // clang 14: no paren-init of aggregates
    std::weak_ptr<OneShot> target;
    void operator()(boost::asio::cancellation_type_t type) {
      if (type == boost::asio::cancellation_type::none) return;
      if (auto self = target.lock()) self->cancel();
    }
  };

  void expire() { finish(WaitOutcome::timed_out); }
  void cancel() { finish(WaitOutcome::cancelled); }

  void finish(WaitOutcome outcome) {
    Completion completion;
    {
      std::lock_guard lock(mutex_);
      if (decided_) return;
      completion = decide_locked(outcome);
    }
    completion.run();
  }

  Completion decide_locked(WaitOutcome outcome) {
    decided_ = true;
    outcome_ = outcome;
    // A pending timer would otherwise keep its executor busy until the limit.
    if (timer_) timer_->cancel();
    if (!handler_) return {};
    if (parked_in_) std::exchange(parked_in_, nullptr)->unpark(this);
    return Completion{std::move(handler_), std::move(executor_), outcome};
  }

  void abandon() override {
    Handler handler;
    std::optional<boost::asio::steady_timer> timer;
    {
      std::lock_guard lock(mutex_);
      decided_ = true;
      outcome_ = WaitOutcome::cancelled;
      parked_in_ = nullptr;
      handler.swap(handler_);
      timer.swap(timer_);
      executor_ = {};
    }
    // Destroyed outside the lock: unwinding the coroutine may touch this slot again.
  }

  std::mutex mutex_;
  bool filled_ = false;   // a value was stored or the slot was closed
  bool decided_ = false;  // the wait's outcome is settled
  WaitOutcome outcome_ = WaitOutcome::value;
  std::optional<T> value_;
  Handler handler_;
  boost::asio::any_io_executor executor_;
  std::optional<boost::asio::steady_timer> timer_;
  detail::ParkedWaits* parked_in_ = nullptr;
};

// The value of a slot that only signals.
struct Unit {};

}  // namespace qm::async
