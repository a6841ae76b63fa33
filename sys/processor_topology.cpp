/*
 * Works out which logical processors the machine has and which of them this process may use, by
 * processor group, and spreads workers over groups. Raw records are parsed into cores, caches and
 * groups; processor_counts_from picks a group list consistent with the other answers, then narrows
 * its masks by the process's affinity and the job's limits. workers_per_group shares workers out
 * in proportion to each group's active count, and group_of_worker maps a worker's index back
 * through that same split. Everything is computed from the arguments, with no call to the system.
 */
#include "sys/processor_topology.h"

#include <algorithm>
#include <bit>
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

// One damaged or short record discards the whole result, so callers never see a partial topology.
// Each size check must stay ahead of its reads, because record_field copies without checking.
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
      // Level 1 counts only its data cache. Where several records share a level, the last one
      // listed sets the size.
      if (level == 1 && type == kCacheData) topology.l1_bytes = bytes;
      if (level == 2) topology.l2_bytes = bytes;
      if (level == 3) topology.l3_bytes = bytes;
    } else if (record.relationship == kRelationGroup) {
      if (body.size() < kGroupInfo) return std::nullopt;
      const uint16_t count = record_field<uint16_t>(body, kGroupActiveCount);
      // Two groups need 24 + 2 * 48 = 120 bytes; without this check the subspan calls below could
      // start past the end.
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

// Shares by largest remainder. Ten workers over groups of 64 and 32 processors get 640 / 96 = 6
// and 320 / 96 = 3, with remainders 64 and 32, so the tenth goes to the first group: 7 and 3. The
// result is empty when there are no processors or no workers.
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
  // Being stable, the sort settles equal remainders in favour of the lower group number.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return remainders[a] > remainders[b]; });
  // One pass is enough: every remainder is below `processors`, so fewer workers are left over than
  // there are groups with a remainder.
  for (size_t k = 0; given < workers && k < order.size(); ++k) {
    if (groups[order[k]].active == 0) continue;
    ++split[order[k]];
    ++given;
  }
  return split;
}

// A non-empty `cpus` list decides alone, as group 0, and must be sorted for the binary search.
// With neither list filled, everything is allowed. The range check on `number` keeps the shift
// within the 64-bit mask.
bool ProcessorCounts::allows(int32_t group, int32_t number) const {
  if (!cpus.empty()) return group == 0 && std::binary_search(cpus.begin(), cpus.end(), number);
  if (groups.empty()) return true;
  if (group < 0 || static_cast<size_t>(group) >= groups.size() || number < 0 || number >= 64) {
    return false;
  }
  return (groups[static_cast<size_t>(group)].mask >> number & 1u) != 0;
}

namespace {

uint64_t low_bits(uint32_t count) {
  // Shifting a 64-bit value by 64 is undefined, so a full group is handled apart; a count of 4
  // gives 0xF.
  return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

uint32_t processors_in(const std::vector<ProcessorGroup>& groups) {
  uint32_t total = 0;
  for (const ProcessorGroup& group : groups) total += group.active;
  return total;
}

// The machine's groups: the records' when they parse and agree with the active processor count,
// else the per-group counts (when they add up to it), else the active count in groups of 64; each
// group's processors numbered from 0 where the records did not say which.
std::vector<ProcessorGroup> machine_groups(const ProcessorAnswers& answers) {
  std::optional<ProcessorTopology> topology;
  if (answers.records) {
    topology = parse_processor_topology(answers.records->data(), answers.records->size());
  }
  // An active count of 0 means there is nothing to compare with, so the records are accepted as
  // they are.
  if (topology && !topology->groups.empty() &&
      (answers.active == 0 || processors_in(topology->groups) == answers.active)) {
    return topology->groups;
  }
  std::vector<ProcessorGroup> counted;
  for (const uint32_t active : answers.active_per_group) {
    counted.push_back({active, low_bits(active)});
  }
  if (!counted.empty() && (answers.active == 0 || processors_in(counted) == answers.active)) {
    return counted;
  }
  counted.clear();
  // 100 active processors become groups of 64 and 36.
  for (uint32_t left = answers.active; left > 0; left -= std::min(left, 64u)) {
    counted.push_back({std::min(left, 64u), low_bits(std::min(left, 64u))});
  }
  if (counted.empty() && topology) return topology->groups;
  return counted;
}

}  // namespace

ProcessorCounts processor_counts_from(const ProcessorAnswers& answers) {
  ProcessorCounts counts;
  std::vector<ProcessorGroup> groups = machine_groups(answers);
  // Taken before any narrowing, so `machine` keeps the full count whatever the limits are.
  counts.machine = processors_in(groups);

  // A process narrowed to part of its primary group keeps to it; one with the whole group may
  // place its threads in every group.
  if (answers.process && answers.process->group < groups.size()) {
    const ProcessorGroup& primary = groups[answers.process->group];
    const uint64_t narrowed = answers.process->mask & primary.mask;
    // With a group mask of 0xFF, a process mask of 0x0F leaves 0x0F here and clears the other
    // groups, while 0xFF changes nothing. A mask sharing no bit with the group is ignored.
    if (narrowed != 0 && narrowed != primary.mask) {
      for (size_t g = 0; g < groups.size(); ++g) {
        groups[g].mask = g == answers.process->group ? narrowed : 0;
      }
    }
  }
  if (!answers.job.empty()) {
    for (size_t g = 0; g < groups.size(); ++g) {
      // Several limits on one group add up, and a group that no limit names ends with no
      // processors.
      uint64_t allowed = 0;
      for (const GroupAffinity& limit : answers.job) {
        if (limit.group == g) allowed |= limit.mask;
      }
      groups[g].mask &= allowed;
    }
  }
  unsigned usable = 0;
  for (ProcessorGroup& group : groups) {
    // Counts are taken afresh from the masks, so `active` matches what allows() accepts and
    // workers_per_group weighs only usable processors.
    group.active = static_cast<uint32_t>(std::popcount(group.mask));
    usable += group.active;
  }
  if (usable == 0) {
    // Limits that leave nothing contradict the process running at all: every processor counts.
    groups = machine_groups(answers);
    usable = counts.machine;
  }
  // At least 1 even when no answer gave any processor.
  counts.usable = std::max(usable, 1u);
  counts.groups = std::move(groups);
  return counts;
}

// Workers are numbered through the groups in order: with a split of 7 and 3, index 6 falls in
// group 0 and index 7 in group 1. An index past the total gets the last group that has workers,
// and a split without workers gives 0.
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
