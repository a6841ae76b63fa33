// A fixed set of worker threads taking tasks first-in first-out. One pool per benchmark run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bench/platform.h"
#include "sys/processor_topology.h"

namespace tarnwick {

class ThreadPool {
 public:
  // Each worker is first placed on its share of `groups` (place_worker_thread); then
  // on_worker_start, when given, runs on it with its index (0, 1, ...), before it takes any task:
  // where a caller places its workers on processors of its own choice. Then where it may run is
  // read back (placements()).
  explicit ThreadPool(int32_t thread_count,
                      std::function<void(int32_t worker)> on_worker_start = {},
                      std::vector<ProcessorGroup> groups = {});
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void enqueue(std::function<void()> task);
  // Blocks until the queue is empty and no task is running.
  void wait_idle();
  // The same for at most `timeout`; false when tasks were still queued or running then.
  bool wait_idle_for(std::chrono::milliseconds timeout);
  // CPU time the workers have used so far, seconds; nullopt when the platform cannot tell.
  // Only while the workers exist, that is before shutdown.
  std::optional<double> worker_cpu_seconds();
  // Lets the workers finish what is queued, then joins them in creation order.
  void shutdown();
  // Where each worker ran, in worker order (read_thread_placement, with a refused placement
  // marked); a worker whose placement could not be read back has no entry. Only after shutdown.
  std::vector<WorkerPlacement> placements() const;

 private:
  void worker_loop(std::stop_token stop_token);

  std::function<void(int32_t worker)> on_worker_start;
  std::vector<ProcessorGroup> groups;
  // Written by each worker before it takes tasks; read after the workers are joined.
  std::vector<std::optional<WorkerPlacement>> worker_placements;

  std::vector<std::jthread> workers;
  std::deque<std::function<void()>> tasks;
  std::mutex queue_mutex;
  std::condition_variable task_available;
  std::condition_variable idle;  // signalled whenever a task has finished
  std::atomic<bool> stop{false};
  std::atomic<int32_t> active{0};  // tasks being executed right now
};

}  // namespace tarnwick
