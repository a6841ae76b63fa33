#include "bench/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace tarnwick {
namespace {

TEST(ThreadPool, OneWorkerRunsTasksFirstInFirstOut) {
  std::vector<int> order;
  ThreadPool pool(1);
  for (int i = 0; i < 50; ++i) pool.enqueue([&order, i] { order.push_back(i); });
  pool.wait_idle();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(ThreadPool, WaitIdleReturnsOnlyAfterRunningTasksFinish) {
  std::atomic<int> finished{0};
  ThreadPool pool(4);
  for (int i = 0; i < 16; ++i) {
    pool.enqueue([&finished] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++finished;
    });
  }
  pool.wait_idle();
  EXPECT_EQ(finished.load(), 16);
}

TEST(ThreadPool, ShutdownDrainsWhatIsQueuedThenJoins) {
  std::atomic<int> finished{0};
  {
    ThreadPool pool(2);
    for (int i = 0; i < 200; ++i) pool.enqueue([&finished] { ++finished; });
    pool.shutdown();
    EXPECT_EQ(finished.load(), 200);
    pool.shutdown();  // a second shutdown, as the destructor does, is harmless
  }
  EXPECT_EQ(finished.load(), 200);
}

TEST(ThreadPool, RepeatedShortPoolsNeverHang) {
  // Shutting down right after the queue empties races the workers' return to their wait. A
  // watchdog names the round that hangs instead of leaving it to the suite's time-out.
  std::atomic<int> round{0};
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20 * TARNWICK_TEST_TIME_SCALE);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!done) {
      std::fprintf(stderr, "a pool hung in round %d\n", round.load());
      std::abort();
    }
  });
  int ran = 0;
  for (; round < 300; ++round) {
    {
      ThreadPool pool(2);
      pool.enqueue([&ran] { ++ran; });
      pool.wait_idle();
      EXPECT_EQ(ran, round + 1);
    }  // and the pool's shutdown returns
  }
  done = true;
  watchdog.join();
  EXPECT_EQ(ran, 300);
}

}  // namespace
}  // namespace tarnwick
