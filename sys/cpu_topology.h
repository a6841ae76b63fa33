// Where each logical processor sits: its core, its package, the cache it shares and the kind of
// core it is, and placing the calling thread on one processor. Linux reads sysfs (a root folder,
// so tests use fixture trees); Windows asks GetLogicalProcessorInformationEx over all groups.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct LogicalProcessor {
  int32_t id = 0;        // the system's number: Linux's CPU number; Windows: counted over groups
  int32_t group = 0;     // Windows' processor group; 0 on Linux
  int32_t number = 0;    // number within its group (Linux: the CPU number)
  int32_t core = -1;     // index of its physical core, machine-wide, from 0; -1: unknown
  int32_t package = -1;  // physical package (socket); -1: unknown
  int32_t cache_group = -1;  // index of the set of processors sharing its last-level cache; -1
  std::string core_type;     // "performance" or "efficiency" on a hybrid machine, else empty
};

// The logical processors of the machine in id order, each core numbered in order of its first
// processor; empty when the system tells nothing.
struct CpuTopology {
  std::vector<LogicalProcessor> processors;

  // The processors of each core that has more than one (SMT), in core order.
  std::vector<std::vector<LogicalProcessor>> smt_cores() const;
};

// A Linux CPU list such as "0-3,8,10-11" in ascending order; nullopt when malformed.
std::optional<std::vector<int32_t>> parse_cpu_list(std::string_view text);

// This machine's topology (Linux: sysfs under root).
CpuTopology read_cpu_topology(const char* root = "/");

// The topology in the records GetLogicalProcessorInformationEx(RelationAll) returns: one
// variable-length record after another, as raw bytes, so tests give made-up machines. Processors
// are numbered over the groups in (group, number) order; records cut short end the reading.
CpuTopology topology_from_processor_records(std::span<const uint8_t> records);

// Restricts the calling thread to one logical processor; false with the system's reason in
// *error when it refuses.
bool pin_current_thread(const LogicalProcessor& processor, std::string* error);

}  // namespace tarnwick
