// The records of Windows' GetLogicalProcessorInformationEx(RelationAll): one variable-length
// record after another, each its Relationship and Size, then the relationship's own members.
// They are read from raw bytes by the documented layout, so that their readers run (and are
// tested) on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace tarnwick {

// LOGICAL_PROCESSOR_RELATIONSHIP values.
constexpr uint32_t kRelationProcessorCore = 0;
constexpr uint32_t kRelationCache = 2;
constexpr uint32_t kRelationProcessorPackage = 3;
constexpr uint32_t kRelationGroup = 4;

// Relationship and Size: the bytes before a record's members.
constexpr size_t kProcessorRecordHeader = 8;

struct ProcessorRecord {
  uint32_t relationship = 0;
  std::span<const uint8_t> body;  // the members, after the header
};

// The records in order, up to the first that runs past the end or says it is shorter than its
// header; `whole` is false when such a record (or a stray tail) was left unread.
struct ProcessorRecords {
  std::vector<ProcessorRecord> records;
  bool whole = true;
};

ProcessorRecords split_processor_records(std::span<const uint8_t> bytes);

// The value of type T at `offset` in a record's members; the caller has checked the size.
template <typename T>
T record_field(std::span<const uint8_t> body, size_t offset) {
  T value{};
  std::memcpy(&value, body.data() + offset, sizeof value);
  return value;
}

// This machine's records over all processor groups (Windows only); nullopt when the call fails.
std::optional<std::vector<uint8_t>> system_processor_records();

}  // namespace tarnwick
