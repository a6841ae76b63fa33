// The processors of a Windows machine over all its processor groups. The standard library's
// count cannot serve: under mingw-w64 it counts the process's affinity mask, which covers one
// group of at most 64 processors.
#include <windows.h>

#include <cstddef>
#include <vector>

#include "sys/logical_processors.h"
#include "sys/processor_topology.h"

namespace tarnwick {

// The offsets parse_processor_topology reads, as this system's headers lay the records out.
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Size) == 4);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor) == 8);
static_assert(offsetof(PROCESSOR_RELATIONSHIP, GroupCount) == 22);
static_assert(offsetof(PROCESSOR_RELATIONSHIP, GroupMask) == 24);
static_assert(sizeof(GROUP_AFFINITY) == 16 && offsetof(GROUP_AFFINITY, Group) == 8);
static_assert(offsetof(CACHE_RELATIONSHIP, CacheSize) == 4);
static_assert(offsetof(CACHE_RELATIONSHIP, Type) == 8);
static_assert(offsetof(CACHE_RELATIONSHIP, GroupMask) == 32);
static_assert(offsetof(GROUP_RELATIONSHIP, ActiveGroupCount) == 2);
static_assert(offsetof(GROUP_RELATIONSHIP, GroupInfo) == 24);
static_assert(sizeof(PROCESSOR_GROUP_INFO) == 48);
static_assert(offsetof(PROCESSOR_GROUP_INFO, ActiveProcessorCount) == 1);
static_assert(offsetof(PROCESSOR_GROUP_INFO, ActiveProcessorMask) == 40);

std::optional<ProcessorTopology> system_processor_topology() {
  // The length, then the records; a machine whose records grow in between is asked again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD length = 0;
    GetLogicalProcessorInformationEx(RelationAll, nullptr, &length);
    if (length == 0) return std::nullopt;
    std::vector<uint8_t> buffer(length);
    if (GetLogicalProcessorInformationEx(
            RelationAll, reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer.data()),
            &length)) {
      return parse_processor_topology(buffer.data(), length);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  }
  return std::nullopt;
}

unsigned logical_processor_count() {
  const std::optional<ProcessorTopology> topology = system_processor_topology();
  return topology ? logical_processors(*topology) : 0;
}

}  // namespace tarnwick
