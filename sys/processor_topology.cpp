#include "sys/processor_topology.h"

#include <algorithm>
#include <numeric>

#include "sys/processor_records.h"

namespace tarnwick {

namespace {

// The members read here, by their offsets within a record's members (the header excluded).
constexpr uint8_t kSmtFlag = 0x1;                      // PROCESSOR_RELATIONSHIP Flags: LTP_PC_SMT
constexpr size_t kCoreFlags = 0, kCoreEfficiency = 1;  // PROCESSOR_RELATIONSHIP
constexpr size_t kCacheLevel = 0, kCacheSize = 4, kCacheType = 8;  // CACHE_RELATIONSHIP
constexpr size_t kCacheEnd = 48;                          // up to the end of the first group mask
constexpr uint32_t kCacheData = 2;                        // PROCESSOR_CACHE_TYPE
constexpr size_t kGroupActiveCount = 2, kGroupInfo = 24;  // GROUP_RELATIONSHIP
constexpr size_t kGroupInfoBytes = 48, kGroupInfoActive = 1, kGroupInfoMask = 40;

}  // namespace

std::optional<ProcessorTopology> parse_processor_topology(const uint8_t* data, size_t size) {
  const ProcessorRecords split = split_processor_records({data, size});
  if (!split.whole) return std::nullopt;
  ProcessorTopology topology;
  for (const ProcessorRecord& record : split.records) {
    const std::span<const uint8_t> body = record.body;
    if (record.relationship == kRelationProcessorCore) {
      if (body.size() < kCoreEfficiency + 1) return std::nullopt;
      ProcessorCore core;
      core.smt = (body[kCoreFlags] & kSmtFlag) != 0;
      core.efficiency_class = body[kCoreEfficiency];
      topology.cores.push_back(core);
    } else if (record.relationship == kRelationCache) {
      if (body.size() < kCacheEnd) return std::nullopt;
      const uint8_t level = body[kCacheLevel];
      const uint32_t bytes = record_field<uint32_t>(body, kCacheSize);
      const uint32_t type = record_field<uint32_t>(body, kCacheType);
      if (level == 1 && type == kCacheData) topology.l1_bytes = bytes;
      if (level == 2) topology.l2_bytes = bytes;
      if (level == 3) topology.l3_bytes = bytes;
    } else if (record.relationship == kRelationGroup) {
      if (body.size() < kGroupInfo) return std::nullopt;
      const uint16_t count = record_field<uint16_t>(body, kGroupActiveCount);
      if (body.size() < kGroupInfo + size_t{count} * kGroupInfoBytes) return std::nullopt;
      topology.groups.clear();  // one group record describes every group
      for (uint16_t g = 0; g < count; ++g) {
        const std::span<const uint8_t> info =
            body.subspan(kGroupInfo + size_t{g} * kGroupInfoBytes);
        topology.groups.push_back(
            {info[kGroupInfoActive], record_field<uint64_t>(info, kGroupInfoMask)});
      }
    }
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
