// The processors of a Linux machine: those online, and those in this process's affinity, which
// the kernel narrows to its cgroup's cpuset.
#include <sched.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "sys/logical_processors.h"
#include "sys/processor_topology.h"

namespace tarnwick {

namespace {

// The processors in this process's affinity, ascending; empty when it cannot be read.
std::vector<int32_t> affinity_cpus() {
  // A machine may have more processors than a cpu_set_t holds: grow the set until it fits.
  for (int32_t size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
    const auto free_set = [](cpu_set_t* set) { CPU_FREE(set); };
    std::unique_ptr<cpu_set_t, decltype(free_set)> set(CPU_ALLOC(size), free_set);
    if (!set) return {};
    const size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set.get());
    if (sched_getaffinity(0, bytes, set.get()) == 0) {
      std::vector<int32_t> cpus;
      for (int32_t cpu = 0; cpu < size; ++cpu) {
        if (CPU_ISSET_S(cpu, bytes, set.get())) cpus.push_back(cpu);
      }
      return cpus;
    }
    if (errno != EINVAL) return {};
  }
  return {};
}

}  // namespace

ProcessorCounts read_processor_counts() {
  ProcessorCounts counts;
  counts.machine = std::thread::hardware_concurrency();
  counts.cpus = affinity_cpus();
  const unsigned usable = static_cast<unsigned>(counts.cpus.size());
  counts.usable = usable > 0 ? usable : std::max(counts.machine, 1u);
  return counts;
}

const ProcessorCounts& processor_counts() {
  static const ProcessorCounts counts = read_processor_counts();
  return counts;
}

std::optional<ProcessorTopology> system_processor_topology() {
  return std::nullopt;
}

}  // namespace tarnwick
