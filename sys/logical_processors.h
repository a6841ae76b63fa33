// How many logical processors this machine has and how many of them this process may use: a
// multi-core run with more workers than processors it may use would measure the scheduler, not
// the processor. Read once; one file per platform.
#pragma once

#include "sys/processor_topology.h"

namespace tarnwick {

// This process's counts, read from the system at the first call (the programs make it at
// start-up) and kept: nothing asks the system again, however often they are read.
const ProcessorCounts& processor_counts();

// The counts read afresh: Linux from sched_getaffinity (which follows the cgroup's cpuset) and
// the online processors; Windows from GetLogicalProcessorInformationEx cross-checked with
// GetActiveProcessorCount, the process's group affinity and a job's limits.
ProcessorCounts read_processor_counts();

}  // namespace tarnwick
