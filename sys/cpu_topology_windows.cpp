// The topology from GetLogicalProcessorInformationEx over all groups, and pinning with
// SetThreadGroupAffinity.
#include <windows.h>

#include "sys/cpu_topology.h"
#include "sys/processor_records.h"

namespace tarnwick {

// The root folder has no meaning here and is ignored. When the system gives no records the
// topology is empty.
CpuTopology read_cpu_topology(const char*) {
  const std::optional<std::vector<uint8_t>> records = system_processor_records();
  return records ? topology_from_processor_records(*records) : CpuTopology{};
}

bool pin_current_thread(const LogicalProcessor& processor, std::string* error) {
  // The braces also zero the Reserved words, which the system expects to be zero.
  GROUP_AFFINITY affinity{};
  // Windows addresses a processor by group and number; the id counted over all groups plays no
  // part here.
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
