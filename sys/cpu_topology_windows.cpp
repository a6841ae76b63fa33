// The topology from GetLogicalProcessorInformationEx over all groups, and pinning with
// SetThreadGroupAffinity.
#include <windows.h>

#include "sys/cpu_topology.h"

namespace tarnwick {

CpuTopology read_cpu_topology(const char*) {
  DWORD length = 0;
  GetLogicalProcessorInformationEx(RelationAll, nullptr, &length);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length == 0) return {};
  std::vector<uint8_t> records(length);
  if (!GetLogicalProcessorInformationEx(
          RelationAll, reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(records.data()),
          &length)) {
    return {};
  }
  records.resize(length);
  return topology_from_processor_records(records);
}

bool pin_current_thread(const LogicalProcessor& processor, std::string* error) {
  GROUP_AFFINITY affinity{};
  affinity.Group = static_cast<WORD>(processor.group);
  affinity.Mask = KAFFINITY{1} << processor.number;
  if (processor.number >= 64 || processor.number < 0 ||
      !SetThreadGroupAffinity(GetCurrentThread(), &affinity, nullptr)) {
    if (error)
      *error = "SetThreadGroupAffinity failed (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  return true;
}

}  // namespace tarnwick
