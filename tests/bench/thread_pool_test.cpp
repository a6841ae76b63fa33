#include "bench/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
  // Shutting down right after the queue empties races the workers' return to their wait.
  for (int round = 0; round < 300; ++round) {
    ThreadPool pool(2);
    pool.enqueue([] {});
    pool.wait_idle();
  }
}

}  // namespace
}  // namespace tarnwick
