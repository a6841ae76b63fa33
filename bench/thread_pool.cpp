/*
 * Runs queued tasks on a fixed set of threads that start in the constructor and end in shutdown.
 * enqueue appends under queue_mutex and wakes one worker; worker_loop takes the front task, runs
 * it with the lock released and then wakes the idle waiters. The queue and the active count change
 * under that one mutex, so wait_idle sees both in step. Read placements only after shutdown: the
 * workers write them without a lock, and the joins make those writes visible.
 */
#include "bench/thread_pool.h"

#include "bench/platform.h"
#include "sys/run_counters.h"

namespace tarnwick {

ThreadPool::ThreadPool(int32_t thread_count, std::function<void(int32_t worker)> on_worker_start,
                       std::vector<ProcessorGroup> groups)
    : on_worker_start(std::move(on_worker_start)),
      groups(std::move(groups)),
      worker_placements(static_cast<size_t>(thread_count > 0 ? thread_count : 0)) {
  workers.reserve(thread_count > 0 ? thread_count : 0);
  // Threads start in the body, once every member they use is built, including the mutex and
  // conditions declared after workers.
  for (int32_t i = 0; i < thread_count; ++i) {
    workers.emplace_back([this, i, thread_count](std::stop_token stop_token) {
      const bool placed = place_worker_thread(i, thread_count, this->groups);
      if (this->on_worker_start) this->on_worker_start(i);
      std::optional<WorkerPlacement> placement = read_thread_placement();
      if (placement) placement->refused = !placed;
      // Keeps a refusal even when the read-back gave nothing; only a worker that was placed but
      // could not be read stays without an entry.
      if (!placement && !placed) placement = WorkerPlacement{true, 0, {}};
      worker_placements[static_cast<size_t>(i)] = std::move(placement);
      worker_loop(stop_token);
    });
  }
}

std::vector<WorkerPlacement> ThreadPool::placements() const {
  std::vector<WorkerPlacement> read;
  for (const std::optional<WorkerPlacement>& placement : worker_placements) {
    if (placement) read.push_back(*placement);
  }
  return read;
}

ThreadPool::~ThreadPool() {
  shutdown();
}

void ThreadPool::enqueue(std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex);
    tasks.push_back(std::move(task));
  }
  task_available.notify_one();
}

void ThreadPool::wait_idle() {
  std::unique_lock lock(queue_mutex);
  idle.wait(lock, [this] { return tasks.empty() && active.load() == 0; });
}

bool ThreadPool::wait_idle_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(queue_mutex);
  return idle.wait_for(lock, timeout, [this] { return tasks.empty() && active.load() == 0; });
}

std::optional<double> ThreadPool::worker_cpu_seconds() {
  double total = 0.0;
  for (auto& worker : workers) {
    if (!worker.joinable()) return std::nullopt;
    const std::optional<double> seconds = thread_cpu_seconds(worker.native_handle());
    if (!seconds) return std::nullopt;
    total += *seconds;
  }
  return total;
}

void ThreadPool::shutdown() {
  {
    // Set under the lock: a worker between its check and its wait would otherwise miss the
    // wake-up below and never end.
    std::lock_guard lock(queue_mutex);
    stop = true;
  }
  task_available.notify_all();
  for (auto& worker : workers) worker.request_stop();
  for (auto& worker : workers) {
    // The destructor calls shutdown again after an explicit call; threads already joined are
    // skipped.
    if (worker.joinable()) worker.join();
  }
  std::lock_guard lock(queue_mutex);
  tasks.clear();
}

void ThreadPool::worker_loop(std::stop_token stop_token) {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex);
      task_available.wait(
          lock, [&] { return stop.load() || stop_token.stop_requested() || !tasks.empty(); });
      // Queued work is still taken after shutdown has begun.
      if ((stop.load() || stop_token.stop_requested()) && tasks.empty()) return;
      task = std::move(tasks.front());
      tasks.pop_front();
      // Counted under the same lock as the pop, or wait_idle could see an empty queue and no
      // active task while this one is about to run.
      ++active;
    }

    task();

    {
      std::lock_guard lock(queue_mutex);
      --active;
    }
    idle.notify_all();
  }
}

}  // namespace tarnwick
