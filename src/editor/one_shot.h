// Small thread-safe building blocks for waiting on Boost.Asio: a one-shot slot that one task
// waits on (with an optional time limit and per-operation cancellation), a wake-all notifier,
// and a lock that hands itself to waiting tasks in arrival order.
//
// They exist because the waits they serve are completed from threads that do not own the waiting
// coroutine (the main thread delivering an editor reply, a registration waking tool listings),
// which Asio's own timers and channels do not allow without a strand.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qm::editor {

enum class WaitOutcome {
  value,      // the value was sent
  closed,     // the slot was closed without a value
  timed_out,  // the time limit passed first
  cancelled,  // the waiting operation was cancelled
};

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

struct Unit {};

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

}  // namespace qm::editor
