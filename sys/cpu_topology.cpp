/*
 * Holds the parts of the topology code that make no system calls: grouping processors by core,
 * parsing Linux CPU lists, and turning Windows processor records into a CpuTopology. The record
 * conversion works in two passes. It first collects the group masks of cores, packages and caches,
 * then expands the core masks into processors and looks each one up in the other sets. Sorting and
 * renumbering come last, because ids and core numbers depend on the final order.
 */
#include "sys/cpu_topology.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "sys/processor_records.h"

namespace tarnwick {

// The map is ordered by core number, which gives the promised core order. Processors whose core is
// unknown (-1) are left out, as they would otherwise look like siblings of one core.
std::vector<std::vector<LogicalProcessor>> CpuTopology::smt_cores() const {
  std::map<int32_t, std::vector<LogicalProcessor>> by_core;
  for (const LogicalProcessor& processor : processors) {
    if (processor.core >= 0) by_core[processor.core].push_back(processor);
  }
  std::vector<std::vector<LogicalProcessor>> cores;
  for (auto& [core, members] : by_core) {
    if (members.size() > 1) cores.push_back(std::move(members));
  }
  return cores;
}

// Empty text is a valid, empty list, and only malformed text gives nullopt. Callers can therefore
// tell "no CPUs" from "unreadable".
std::optional<std::vector<int32_t>> parse_cpu_list(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::vector<int32_t> cpus;
  if (text.empty()) return cpus;
  const auto number = [](std::string_view part) -> std::optional<int32_t> {
    int32_t value = 0;
    // The whole part must be consumed, so "3x" fails. from_chars accepts a minus sign, hence the
    // test for negative values, which catches the "-3" in "1--3".
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size() || value < 0) return std::nullopt;
    return value;
  };
  size_t at = 0;
  // The "<=" gives a trailing comma one more, empty part, which number() refuses: in "0-3," the
  // second part starts at 4, the size. After a proper last part, at is size + 1 and the loop ends.
  while (at <= text.size()) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string_view part = text.substr(at, comma - at);
    const size_t dash = part.find('-');
    const auto first = number(part.substr(0, dash));
    // A single number is a range from itself to itself: "8" gives first and last 8.
    const auto last = dash == std::string_view::npos ? first : number(part.substr(dash + 1));
    // Ranges must ascend and follow one another; a list of a million CPUs is not a machine.
    if (!first || !last || *last < *first || *last - *first > 65535) return std::nullopt;
    if (!cpus.empty() && *first <= cpus.back()) return std::nullopt;
    for (int32_t cpu = *first; cpu <= *last; ++cpu) cpus.push_back(cpu);
    at = comma + 1;
  }
  return cpus;
}

}  // namespace tarnwick

namespace tarnwick {
namespace {

// The members read here, by their offsets within a record's members (the header excluded).
constexpr size_t kProcessorGroupCount = 22;  // PROCESSOR_RELATIONSHIP: Flags, EfficiencyClass, ...
// The masks follow directly on the two-byte group count at 22.
constexpr size_t kProcessorMasks = 24;
constexpr size_t kCacheGroupCount = 30;  // CACHE_RELATIONSHIP: Level, ..., Type, Reserved
constexpr size_t kCacheMasks = 32;
constexpr size_t kGroupAffinitySize = 16;  // KAFFINITY Mask, WORD Group, WORD Reserved[3]
constexpr uint32_t kCacheInstruction = 1;

// The processors of one group that belong to a core, package or cache: bit n of mask stands for
// processor n of the group, so 0x5 means processors 0 and 2.
struct GroupMask {
  uint64_t mask = 0;
  uint16_t group = 0;
};

// The GROUP_AFFINITY entries of one record body, nullopt when they do not fit.
std::optional<std::vector<GroupMask>> group_masks(std::span<const uint8_t> body, size_t count_at,
                                                  size_t masks_at, bool zero_means_one) {
  if (body.size() < count_at + 2) return std::nullopt;
  size_t count = record_field<uint16_t>(body, count_at);
  if (count == 0 && zero_means_one) count = 1;  // systems before Windows 11 leave it 0
  // The count comes from the record itself, so it is checked against the body before any mask is
  // read. Two groups in a processor record need 24 + 2 * 16 = 56 bytes.
  if (body.size() < masks_at + count * kGroupAffinitySize) return std::nullopt;
  std::vector<GroupMask> masks;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = masks_at + i * kGroupAffinitySize;
    masks.push_back({record_field<uint64_t>(body, at), record_field<uint16_t>(body, at + 8)});
  }
  return masks;
}

}  // namespace

CpuTopology topology_from_processor_records(std::span<const uint8_t> records) {
  struct Core {
    std::vector<GroupMask> masks;
    uint8_t efficiency_class = 0;
  };
  std::vector<Core> cores;
  std::vector<std::vector<GroupMask>> packages;
  std::vector<std::pair<uint8_t, std::vector<GroupMask>>> caches;  // level, processors
  const ProcessorRecords split = split_processor_records(records);
  for (const auto& [relationship, body] : split.records) {
    if (relationship == kRelationProcessorCore || relationship == kRelationProcessorPackage) {
      const auto masks = group_masks(body, kProcessorGroupCount, kProcessorMasks, false);
      // Leaves the loop over the records: what was read before the bad record is kept and the rest
      // is ignored.
      if (!masks) break;
      if (relationship == kRelationProcessorCore) {
        // Byte 1 is EfficiencyClass, where a higher value means a faster core.
        cores.push_back({*masks, body.size() > 1 ? body[1] : uint8_t{0}});
      } else {
        packages.push_back(*masks);
      }
    } else if (relationship == kRelationCache && body.size() >= 12) {
      const auto masks = group_masks(body, kCacheGroupCount, kCacheMasks, true);
      if (!masks) break;
      // Type is the 32-bit field at offset 8, which is why the body had to hold 12 bytes; Level is
      // byte 0. Instruction caches are left out so that they cannot define a cache group.
      if (record_field<uint32_t>(body, 8) != kCacheInstruction)
        caches.emplace_back(body[0], *masks);
    }
  }

  // The index of the first set containing the processor, or -1, which LogicalProcessor uses for
  // unknown.
  const auto index_of = [](const std::vector<std::vector<GroupMask>>& sets, int32_t group,
                           int32_t number) {
    for (size_t i = 0; i < sets.size(); ++i) {
      for (const GroupMask& mask : sets[i]) {
        if (mask.group == group && number < 64 && (mask.mask >> number & 1u)) {
          return static_cast<int32_t>(i);
        }
      }
    }
    return -1;
  };
  uint8_t last_level = 0;
  // The last level is the highest found on the whole machine. A processor that no cache of that
  // level covers gets cache_group -1, even if it has a lower-level cache.
  for (const auto& [level, masks] : caches) last_level = std::max(last_level, level);
  std::vector<std::vector<GroupMask>> last_caches;
  for (const auto& [level, masks] : caches) {
    if (level == last_level) last_caches.push_back(masks);
  }
  // The starting values are the opposite extremes, so the first core sets both. They end up equal
  // when all cores are of one class, and core_type then stays empty.
  uint8_t highest_class = 0, lowest_class = 255;
  for (const Core& core : cores) {
    highest_class = std::max(highest_class, core.efficiency_class);
    lowest_class = std::min(lowest_class, core.efficiency_class);
  }

  std::vector<LogicalProcessor> processors;
  for (size_t c = 0; c < cores.size(); ++c) {
    for (const GroupMask& mask : cores[c].masks) {
      for (int32_t bit = 0; bit < 64; ++bit) {
        if (!(mask.mask >> bit & 1u)) continue;
        LogicalProcessor processor;
        processor.group = mask.group;
        processor.number = bit;
        processor.package = index_of(packages, mask.group, bit);
        processor.cache_group = index_of(last_caches, mask.group, bit);
        if (highest_class != lowest_class) {
          // Only the highest class counts as performance: with classes 0, 1 and 2, both 0 and 1
          // become "efficiency".
          processor.core_type =
              cores[c].efficiency_class == highest_class ? "performance" : "efficiency";
        }
        // A provisional number, the index into cores; the renumbering below relies on it.
        processor.core = static_cast<int32_t>(c);
        processors.push_back(std::move(processor));
      }
    }
  }
  // Ids are positions in this order: with 64 processors in group 0, processor 0 of group 1 gets id
  // 64.
  std::sort(processors.begin(), processors.end(), [](const auto& a, const auto& b) {
    return std::pair(a.group, a.number) < std::pair(b.group, b.number);
  });
  // Cores numbered in order of their first processor, as on Linux.
  std::vector<int32_t> renumbered(cores.size(), -1);
  int32_t next_core = 0;
  for (size_t i = 0; i < processors.size(); ++i) {
    processors[i].id = static_cast<int32_t>(i);
    // A reference, so the number given at a core's first processor is remembered for its siblings.
    // Provisional cores 2, 2, 0 in sorted order become 0, 0, 1.
    int32_t& core = renumbered[processors[i].core];
    if (core < 0) core = next_core++;
    processors[i].core = core;
  }
  return CpuTopology{std::move(processors)};
}

}  // namespace tarnwick
