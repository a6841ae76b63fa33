// The processors of a Windows machine over all its processor groups, and those this process may
// use. The standard library's count cannot serve: under mingw-w64 it counts the process's
// affinity mask, which covers one group of at most 64 processors.
#include <windows.h>

#include <vector>

#include "sys/logical_processors.h"
#include "sys/processor_records.h"
#include "sys/processor_topology.h"

namespace tarnwick {

namespace {

// The process's affinity in its primary group; nullopt when Windows does not say.
std::optional<GroupAffinity> process_affinity() {
  USHORT groups[4] = {};
  USHORT count = 4;
  // A process whose threads run in several groups has no one affinity mask.
  if (!GetProcessGroupAffinity(GetCurrentProcess(), &count, groups) || count != 1) {
    return std::nullopt;
  }
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) ||
      process_mask == 0) {
    return std::nullopt;
  }
  return GroupAffinity{groups[0], static_cast<uint64_t>(process_mask)};
}

// The group affinities of a job that limits this process; empty when none does.
std::vector<GroupAffinity> job_limits(uint16_t primary_group) {
  BOOL in_job = FALSE;
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) || !in_job) return {};
  std::vector<GroupAffinity> limits;
  std::vector<GROUP_AFFINITY> affinities(64);
  DWORD length = 0;
  if (QueryInformationJobObject(nullptr, JobObjectGroupInformationEx, affinities.data(),
                                static_cast<DWORD>(affinities.size() * sizeof(GROUP_AFFINITY)),
                                &length)) {
    for (size_t i = 0; i < length / sizeof(GROUP_AFFINITY); ++i) {
      if (affinities[i].Mask != 0) {
        limits.push_back({affinities[i].Group, static_cast<uint64_t>(affinities[i].Mask)});
      }
    }
  }
  if (!limits.empty()) return limits;
  JOBOBJECT_BASIC_LIMIT_INFORMATION basic{};
  if (QueryInformationJobObject(nullptr, JobObjectBasicLimitInformation, &basic, sizeof basic,
                                nullptr) &&
      (basic.LimitFlags & JOB_OBJECT_LIMIT_AFFINITY) != 0 && basic.Affinity != 0) {
    limits.push_back({primary_group, static_cast<uint64_t>(basic.Affinity)});
  }
  return limits;
}

}  // namespace

std::optional<ProcessorTopology> system_processor_topology() {
  const std::optional<std::vector<uint8_t>> records = system_processor_records();
  if (!records) return std::nullopt;
  return parse_processor_topology(records->data(), records->size());
}

ProcessorCounts read_processor_counts() {
  ProcessorAnswers answers;
  answers.records = system_processor_records();
  answers.active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  const WORD group_count = GetActiveProcessorGroupCount();
  for (WORD g = 0; g < group_count; ++g)
    answers.active_per_group.push_back(GetActiveProcessorCount(g));
  answers.process = process_affinity();
  answers.job = job_limits(answers.process ? answers.process->group : 0);
  return processor_counts_from(answers);
}

const ProcessorCounts& processor_counts() {
  static const ProcessorCounts counts = read_processor_counts();
  return counts;
}

}  // namespace tarnwick
