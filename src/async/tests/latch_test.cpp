/*
 * Checks that setting a latch wakes the coroutines suspended on it and lets later waits through,
 * while an unset latch makes a limited wait return false.
 */
#include "async/latch.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

#include "run_task.h"

namespace qm::async {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run;

TEST(LatchTest, ReleasesEveryWaiterAndLaterOnes) {
  asio::thread_pool pool(4);
  Latch latch;
  EXPECT_FALSE(run(pool, latch.wait(10ms)));
  auto a = asio::co_spawn(pool, latch.wait(5s), asio::use_future);
  auto b = asio::co_spawn(pool, latch.wait(5s), asio::use_future);
  std::this_thread::sleep_for(10ms);
  latch.set();
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  // Without a time limit, this would hang if set() did not last.
  EXPECT_TRUE(run(pool, latch.wait(std::nullopt)));
}

}  // namespace
}  // namespace qm::async
