// The records from GetLogicalProcessorInformationEx, and the layout their readers rely on.
#include <windows.h>

#include "sys/processor_records.h"

namespace tarnwick {

// The offsets the readers use, as this system's headers lay the records out.
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Size) == 4);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor) ==
              kProcessorRecordHeader);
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

std::optional<std::vector<uint8_t>> system_processor_records() {
  // The length, then the records; a machine whose records grow in between is asked again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD length = 0;
    GetLogicalProcessorInformationEx(RelationAll, nullptr, &length);
    if (length == 0) return std::nullopt;
    std::vector<uint8_t> buffer(length);
    if (GetLogicalProcessorInformationEx(
            RelationAll, reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer.data()),
            &length)) {
      buffer.resize(length);
      return buffer;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tarnwick
