// What the engine, its worker pool and the image check need from the operating system, one file
// per platform (platform_posix.cpp, platform_windows.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

#include "sys/processor_topology.h"

namespace tarnwick {

// `time` as local calendar time; nullopt when the system cannot convert it.
std::optional<std::tm> local_calendar_time(std::time_t time);

// SHA-256 digest of `size` bytes at `data`; nullopt when the system's hash is not available.
std::optional<std::array<uint8_t, 32>> sha256_digest(const uint8_t* data, size_t size);

// Puts the calling thread, worker `worker` of a pool of `workers`, on its share of the
// processors of `groups` (the processors this process may use in each group:
// processor_counts().groups). On Windows, where a process's threads stay in one processor group
// unless placed, a pool of several workers over several groups with processors is spread over
// them in proportion to their sizes; otherwise, and on other systems, the thread is left alone.
// False when the system refused the group the thread was given.
bool place_worker_thread(int32_t worker, int32_t workers,
                         const std::vector<ProcessorGroup>& groups);

// Where a worker ran: the processors its affinity allowed, read back from the system
// (Windows: GetThreadGroupAffinity; Linux: sched_getaffinity), and whether its placement was
// refused.
struct WorkerPlacement {
  bool refused = false;        // the system refused the processor group it was given
  int32_t group = 0;           // its processor group; 0 on Linux
  std::vector<uint64_t> mask;  // the processors of that group it may run on, 64 to a word
};

// The calling thread's group and processors as the system reads them back; nullopt when it
// cannot.
std::optional<WorkerPlacement> read_thread_placement();

}  // namespace tarnwick
