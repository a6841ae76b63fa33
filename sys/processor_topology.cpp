#include "sys/processor_topology.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace tarnwick {

namespace {

// The record kinds (LOGICAL_PROCESSOR_RELATIONSHIP) and cache kinds (PROCESSOR_CACHE_TYPE).
constexpr uint32_t kRelationProcessorCore = 0;
constexpr uint32_t kRelationCache = 2;
constexpr uint32_t kRelationGroup = 4;
constexpr uint32_t kCacheData = 2;
constexpr uint8_t kSmtFlag = 0x1;  // LTP_PC_SMT

// Offsets within a record: its kind and size, then the relationship's own members.
constexpr size_t kHeaderBytes = 8;
constexpr size_t kCoreFlags = 8, kCoreEfficiency = 9;
constexpr size_t kCacheLevel = 8, kCacheSize = 12, kCacheType = 16;
constexpr size_t kCacheEnd = 56;  // up to the end of the first group mask
constexpr size_t kGroupActiveCount = 10, kGroupInfo = 32, kGroupInfoBytes = 48;
constexpr size_t kGroupInfoActive = 1, kGroupInfoMask = 40;

template <typename T>
T read(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

std::optional<ProcessorTopology> parse_processor_topology(const uint8_t* data, size_t size) {
  ProcessorTopology topology;
  size_t offset = 0;
  while (offset < size) {
    if (size - offset < kHeaderBytes) return std::nullopt;
    const uint8_t* record = data + offset;
    const uint32_t kind = read<uint32_t>(record);
    const uint32_t length = read<uint32_t>(record + 4);
    if (length < kHeaderBytes || length > size - offset) return std::nullopt;

    if (kind == kRelationProcessorCore) {
      if (length < kCoreEfficiency + 1) return std::nullopt;
      ProcessorCore core;
      core.smt = (record[kCoreFlags] & kSmtFlag) != 0;
      core.efficiency_class = record[kCoreEfficiency];
      topology.cores.push_back(core);
    } else if (kind == kRelationCache) {
      if (length < kCacheEnd) return std::nullopt;
      const uint8_t level = record[kCacheLevel];
      const uint32_t bytes = read<uint32_t>(record + kCacheSize);
      const uint32_t type = read<uint32_t>(record + kCacheType);
      if (level == 1 && type == kCacheData) topology.l1_bytes = bytes;
      if (level == 2) topology.l2_bytes = bytes;
      if (level == 3) topology.l3_bytes = bytes;
    } else if (kind == kRelationGroup) {
      if (length < kGroupInfo) return std::nullopt;
      const uint16_t count = read<uint16_t>(record + kGroupActiveCount);
      if (length < kGroupInfo + size_t{count} * kGroupInfoBytes) return std::nullopt;
      topology.groups.clear();  // one group record describes every group
      for (uint16_t g = 0; g < count; ++g) {
        const uint8_t* info = record + kGroupInfo + size_t{g} * kGroupInfoBytes;
        topology.groups.push_back({info[kGroupInfoActive], read<uint64_t>(info + kGroupInfoMask)});
      }
    }
    offset += length;
  }
  return topology;
}

unsigned logical_processors(const ProcessorTopology& topology) {
  unsigned total = 0;
  for (const ProcessorGroup& group : topology.groups) total += group.active;
  return total;
}

std::vector<int32_t> workers_per_group(int32_t workers, const std::vector<ProcessorGroup>& groups) {
  const uint64_t processors =
      std::accumulate(groups.begin(), groups.end(), uint64_t{0},
                      [](uint64_t sum, const ProcessorGroup& group) { return sum + group.active; });
  if (processors == 0 || workers <= 0) return {};
  std::vector<int32_t> split(groups.size(), 0);
  std::vector<uint64_t> remainders(groups.size(), 0);
  int64_t given = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    const uint64_t share = static_cast<uint64_t>(workers) * groups[g].active;
    split[g] = static_cast<int32_t>(share / processors);
    remainders[g] = share % processors;
    given += split[g];
  }
  // The workers left over by rounding down go to the largest remainders.
  std::vector<size_t> order(groups.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return remainders[a] > remainders[b]; });
  for (size_t k = 0; given < workers && k < order.size(); ++k) {
    if (groups[order[k]].active == 0) continue;
    ++split[order[k]];
    ++given;
  }
  return split;
}

uint16_t group_of_worker(int32_t index, const std::vector<int32_t>& split) {
  int32_t first = 0;
  uint16_t last_used = 0;
  for (size_t g = 0; g < split.size(); ++g) {
    if (split[g] == 0) continue;
    last_used = static_cast<uint16_t>(g);
    if (index < first + split[g]) return last_used;
    first += split[g];
  }
  return last_used;
}

}  // namespace tarnwick
