/*
 * Runs coroutines on real thread pools to check that the lock serves them in arrival order and
 * passes over a waiter that gave up. In both tests the test thread takes the lock first, so
 * whatever starts afterwards has to queue. Releasing that first hold then sets the queue moving.
 */
#include "async/fifo_lock.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "run_task.h"

namespace qm::async {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using testing::run;
using testing::sleep_for;

asio::awaitable<void> take_turn(FifoLock& lock, std::mutex& m, std::vector<int>& order, int who) {
  // The hold lives in the coroutine frame, so it spans the sleep below and ends with the frame.
  auto held = co_await lock.lock();
  {
    std::lock_guard guard(m);
    order.push_back(who);
  }
  co_await sleep_for(2ms);
}

TEST(FifoLockTest, ServesWaitersInArrivalOrder) {
  asio::thread_pool pool(4);
  FifoLock lock;
  std::mutex m;
  std::vector<int> order;
  // Hold the lock while the others queue up one after another.
  auto first = run(pool, lock.lock());
  std::vector<std::future<void>> turns;
  for (int i = 0; i < 6; ++i) {
    // With i = 2 the loop below polls until three coroutines wait, giving up after 5000 sleeps of
    // 1 ms.
    turns.push_back(asio::co_spawn(pool, take_turn(lock, m, order, i), asio::use_future));
    // The next one is started only once this one is in the queue: the order is then known.
    for (int tries = 0; lock.waiting() < static_cast<std::size_t>(i + 1) && tries < 5000; ++tries)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(lock.waiting(), static_cast<std::size_t>(i + 1));
  }
  first.release();
  // Once each future is ready its push is done, so order can be read without m.
  for (auto& t : turns) t.get();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

asio::awaitable<bool> lock_within(FifoLock& lock, std::chrono::milliseconds limit) {
  // Index 0 means the lock came before the timer; the hold inside result is then dropped on
  // return.
  auto result = co_await (lock.lock() || sleep_for(limit));
  co_return result.index() == 0;
}

TEST(FifoLockTest, AWaiterThatGaveUpIsSkipped) {
  asio::thread_pool pool(2);
  FifoLock lock;
  auto held = run(pool, lock.lock());
  EXPECT_FALSE(run(pool, lock_within(lock, 10ms)));
  held.release();
  EXPECT_TRUE(run(pool, lock_within(lock, 1s)));
  EXPECT_TRUE(run(pool, lock_within(lock, 1s))) << "the lock was released again";
}

}  // namespace
}  // namespace qm::async
