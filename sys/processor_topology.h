// The machine's processors as Windows' GetLogicalProcessorInformationEx describes them: the
// processor groups, the cores and the caches. The records are read from the raw bytes the call
// fills in, by the documented layout, so the rules run (and are tested) on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick {

// One processor group: its active logical processors and their mask within the group.
struct ProcessorGroup {
  uint32_t active = 0;  // logical processors
  uint64_t mask = 0;    // bit n: processor n of the group is active
};

// One physical core.
struct ProcessorCore {
  uint8_t efficiency_class = 0;  // higher is faster; all 0 on a machine of one kind of core
  bool smt = false;              // runs more than one logical processor
};

struct ProcessorTopology {
  std::vector<ProcessorGroup> groups;  // in group order
  std::vector<ProcessorCore> cores;
  uint64_t l1_bytes = 0;  // level-1 data cache; for each level the last record wins
  uint64_t l2_bytes = 0;
  uint64_t l3_bytes = 0;
};

// The records of a RelationAll answer, `size` bytes at `data`. nullopt when a record's size
// runs past the end or is too small for what it says it holds.
std::optional<ProcessorTopology> parse_processor_topology(const uint8_t* data, size_t size);

// This machine's, from GetLogicalProcessorInformationEx(RelationAll) on Windows; nullopt when the
// call fails, and on other systems, which have no such call.
std::optional<ProcessorTopology> system_processor_topology();

// Logical processors over all groups.
unsigned logical_processors(const ProcessorTopology& topology);

// How many of `workers` threads go to each group: in proportion to the groups' active
// processors, the largest remainders rounded up (earlier groups first on a tie), so that the
// counts add up to `workers`. Empty groups get none. Empty when no group has a processor.
std::vector<int32_t> workers_per_group(int32_t workers, const std::vector<ProcessorGroup>& groups);

// The group of worker `index` under `split` (workers_per_group): the first split[0] workers in
// group 0, the next split[1] in group 1, and so on; the last group with workers for an index
// past the end.
uint16_t group_of_worker(int32_t index, const std::vector<int32_t>& split);

}  // namespace tarnwick
