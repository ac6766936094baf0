/*
 * Drives a one-shot slot through the ways a wait can end: a value, a close, a time limit, a lost
 * race and the shutdown of the context. Several cases then send again, because the end of a wait
 * also settles whether the slot still accepts a value. The slot is shared, so it can outlive the
 * coroutine and even the context that waited on it.
 */
#include "async/one_shot.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

#include "run_task.h"

namespace qm::async {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using testing::run;
using testing::sleep_for;

asio::awaitable<std::pair<WaitOutcome, std::optional<int>>> wait_and_take(
    std::shared_ptr<OneShot<int>> slot, std::optional<std::chrono::milliseconds> limit) {
  auto outcome = co_await slot->wait(limit);
  // Taking after every outcome shows whether a value is present, not just what the wait reported.
  co_return std::make_pair(outcome, slot->take());
}

TEST(OneShotTest, OutcomesByWhatCameFirst) {
  asio::thread_pool pool(2);
  {
    auto slot = OneShot<int>::make();
    EXPECT_TRUE(slot->send(5));
    // The first send decides the slot, so 6 is refused and the wait below still finds 5.
    EXPECT_FALSE(slot->send(6));
    auto [outcome, value] = run(pool, wait_and_take(slot, std::nullopt));
    EXPECT_EQ(outcome, WaitOutcome::value);
    EXPECT_EQ(value, 5);
  }
  {
    auto slot = OneShot<int>::make();
    EXPECT_TRUE(slot->close());
    EXPECT_FALSE(slot->send(1));
    EXPECT_EQ(run(pool, wait_and_take(slot, 10ms)).first, WaitOutcome::closed);
  }
  {
    auto slot = OneShot<int>::make();
    auto [outcome, value] = run(pool, wait_and_take(slot, 20ms));
    EXPECT_EQ(outcome, WaitOutcome::timed_out);
    EXPECT_FALSE(value);
    // After the wait ended, send refuses but store keeps the value for whoever lost the race.
    EXPECT_FALSE(slot->send(1));
    EXPECT_TRUE(slot->store(2));
    EXPECT_FALSE(slot->store(3));
    EXPECT_EQ(slot->take(), 2);
  }
}

TEST(OneShotTest, ValueFromAnotherThreadWakesTheWaiter) {
  asio::thread_pool pool(2);
  auto slot = OneShot<int>::make();
  auto pending = asio::co_spawn(pool, wait_and_take(slot, 5s), asio::use_future);
  // The pause lets the coroutine suspend first, so the send has a parked waiter to wake.
  std::this_thread::sleep_for(20ms);
  std::thread([slot] { slot->send(9); }).join();
  auto [outcome, value] = pending.get();
  EXPECT_EQ(outcome, WaitOutcome::value);
  EXPECT_EQ(value, 9);
}

asio::awaitable<WaitOutcome> raced(std::shared_ptr<OneShot<int>> slot) {
  auto result = co_await (slot->wait() || sleep_for(20ms));
  // A win by the timer is reported as cancelled here, not by the slot; the refused send in the
  // test shows that the wait itself was ended.
  co_return result.index() == 0 ? std::get<0>(result) : WaitOutcome::cancelled;
}

TEST(OneShotTest, LosingARaceCancelsTheWait) {
  asio::thread_pool pool(2);
  auto slot = OneShot<int>::make();
  EXPECT_EQ(run(pool, raced(slot)), WaitOutcome::cancelled);
  EXPECT_FALSE(slot->send(1)) << "the cancelled wait decided the slot";
}

// Marks its flag when the coroutine frame holding it is destroyed.
struct Alive {
  std::atomic<bool>* destroyed;
  ~Alive() { *destroyed = true; }
};

asio::awaitable<void> park_forever(std::shared_ptr<OneShot<int>> slot,
                                   std::atomic<bool>* destroyed) {
  Alive alive{destroyed};
  co_await slot->wait(std::chrono::hours(1));
}

TEST(OneShotTest, ShuttingDownTheContextUnwindsParkedWaits) {
  auto slot = OneShot<int>::make();
  // Declared outside the block because the frame writes to it while io is being destroyed.
  std::atomic<bool> destroyed{false};
  {
    asio::io_context io;
    asio::co_spawn(io, park_forever(slot, &destroyed), asio::detached);
    // Returns after 20 ms with the coroutine still suspended, since its own limit is an hour; what
    // ends it is the destruction of io.
    io.run_for(20ms);
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
  // The slot outlives the context and may still be used without touching it.
  EXPECT_FALSE(slot->send(1));
}

}  // namespace
}  // namespace qm::async
