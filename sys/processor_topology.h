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

// The processors of one group that something (a process, a job) is limited to.
struct GroupAffinity {
  uint16_t group = 0;
  uint64_t mask = 0;  // bit n: processor n of the group
};

// How many logical processors the machine has, and which of them this process may use.
struct ProcessorCounts {
  unsigned machine = 0;  // the machine's, over all processor groups; 0 when the system cannot tell
  unsigned usable = 1;   // those this process may use, at least 1
  // Windows: the processors of each group this process may use, in group order (a group it may
  // not use is left empty), over which a multi-core run spreads its workers. Empty elsewhere.
  std::vector<ProcessorGroup> groups;
  // Linux: the numbers of the processors in this process's affinity (which follows its
  // cgroup's cpuset), ascending. Empty elsewhere.
  std::vector<int32_t> cpus;

  // Whether this process may use processor `number` of `group` (Linux: group 0, the CPU
  // number); true when nothing says which.
  bool allows(int32_t group, int32_t number) const;
};

// What Windows answers about the processors, from which their count is made.
struct ProcessorAnswers {
  // GetLogicalProcessorInformationEx(RelationAll); nullopt when the call failed.
  std::optional<std::vector<uint8_t>> records;
  // GetActiveProcessorCount(ALL_PROCESSOR_GROUPS): every active processor; 0 when it failed.
  uint32_t active = 0;
  // GetActiveProcessorCount of each group (GetActiveProcessorGroupCount groups); empty when it
  // failed.
  std::vector<uint32_t> active_per_group;
  // The process's affinity in its primary group (GetProcessGroupAffinity,
  // GetProcessAffinityMask); nullopt when unknown.
  std::optional<GroupAffinity> process;
  // The group affinities of a job the process runs in (JobObjectGroupInformationEx, or the
  // basic limit's affinity for its primary group); empty when no job limits them.
  std::vector<GroupAffinity> job;
};

// The counts from Windows' answers. The machine's processors are the records' when they parse
// and agree with GetActiveProcessorCount, else that count, so a malformed record buffer still
// counts every processor (the groups then come from the per-group counts, each group's
// processors numbered from 0); a process narrowed by its
// affinity to part of its group (start /affinity, a tool) uses only those; a job's limits narrow
// each group further. Never 0: with nothing known, one processor.
ProcessorCounts processor_counts_from(const ProcessorAnswers& answers);

// How many of `workers` threads go to each group: in proportion to the groups' active
// processors, the largest remainders rounded up (earlier groups first on a tie), so that the
// counts add up to `workers`. Empty groups get none. Empty when no group has a processor.
std::vector<int32_t> workers_per_group(int32_t workers, const std::vector<ProcessorGroup>& groups);

// The group of worker `index` under `split` (workers_per_group): the first split[0] workers in
// group 0, the next split[1] in group 1, and so on; the last group with workers for an index
// past the end.
uint16_t group_of_worker(int32_t index, const std::vector<int32_t>& split);

}  // namespace tarnwick
