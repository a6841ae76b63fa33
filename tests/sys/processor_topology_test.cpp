// The processor records of GetLogicalProcessorInformationEx, given as raw variable-length
// buffers laid out as Windows lays them out, and the decisions taken from them.
#include "sys/processor_topology.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bench/workload.h"

namespace tarnwick {
namespace {

// A RelationAll answer built record by record: kind and size, then the relationship's members
// at their documented offsets; every record as long as its arrays make it.
class Records {
 public:
  // A core: flags (SMT), efficiency class, one group mask.
  Records& core(uint16_t group, uint64_t mask, bool smt, uint8_t efficiency = 0) {
    std::vector<uint8_t> r = header(0, 48);
    r[8] = smt ? 1 : 0;
    r[9] = efficiency;
    put<uint16_t>(r, 30, 1);
    put<uint64_t>(r, 32, mask);
    put<uint16_t>(r, 40, group);
    return add(r);
  }
  // A package spanning groups: one group mask per group.
  Records& package(const std::vector<std::pair<uint16_t, uint64_t>>& masks) {
    std::vector<uint8_t> r = header(3, 32 + 16 * masks.size());
    put<uint16_t>(r, 30, static_cast<uint16_t>(masks.size()));
    for (size_t k = 0; k < masks.size(); ++k) {
      put<uint64_t>(r, 32 + 16 * k, masks[k].second);
      put<uint16_t>(r, 40 + 16 * k, masks[k].first);
    }
    return add(r);
  }
  // A cache: level, type (0 unified, 1 instruction, 2 data), size.
  Records& cache(uint8_t level, uint32_t type, uint32_t bytes) {
    std::vector<uint8_t> r = header(2, 56);
    r[8] = level;
    r[9] = 8;                  // associativity
    put<uint16_t>(r, 10, 64);  // line size
    put<uint32_t>(r, 12, bytes);
    put<uint32_t>(r, 16, type);
    put<uint16_t>(r, 38, 1);  // group count
    put<uint64_t>(r, 40, ~0ull);
    return add(r);
  }
  // The one group record: active processors and their mask per group.
  Records& groups(const std::vector<std::pair<uint8_t, uint64_t>>& groups) {
    std::vector<uint8_t> r = header(4, 32 + 48 * groups.size());
    put<uint16_t>(r, 8, static_cast<uint16_t>(groups.size()));
    put<uint16_t>(r, 10, static_cast<uint16_t>(groups.size()));
    for (size_t g = 0; g < groups.size(); ++g) {
      r[32 + 48 * g] = 64;  // maximum processors
      r[33 + 48 * g] = groups[g].first;
      put<uint64_t>(r, 72 + 48 * g, groups[g].second);
    }
    return add(r);
  }
  // A NUMA node record, which nothing here reads.
  Records& numa_node(uint32_t node) {
    std::vector<uint8_t> r = header(1, 48);
    put<uint32_t>(r, 8, node);
    return add(r);
  }

  std::vector<uint8_t> bytes;

 private:
  template <typename T>
  static void put(std::vector<uint8_t>& r, size_t at, T value) {
    std::memcpy(r.data() + at, &value, sizeof value);
  }
  static std::vector<uint8_t> header(uint32_t kind, size_t size) {
    std::vector<uint8_t> r(size, 0);
    put<uint32_t>(r, 0, kind);
    put<uint32_t>(r, 4, static_cast<uint32_t>(size));
    return r;
  }
  Records& add(const std::vector<uint8_t>& record) {
    bytes.insert(bytes.end(), record.begin(), record.end());
    return *this;
  }
};

uint64_t low_bits(int n) {
  return n >= 64 ? ~0ull : (1ull << n) - 1;
}

// `cores` cores of two logical processors each, numbered on from `first` in `group`, each with
// its level-1 and level-2 caches.
void smt_cores(Records& records, uint16_t group, int first, int cores, uint8_t efficiency = 0) {
  for (int c = 0; c < cores; ++c) {
    records.core(group, 3ull << (2 * (first + c)), true, efficiency)
        .cache(1, 2, 48 << 10)
        .cache(1, 1, 32 << 10)
        .cache(2, 0, 1280 << 10);
  }
}

TEST(ProcessorTopology, MachinesAsTheirRecordsDescribeThem) {
  struct Case {
    const char* what;
    Records records;
    unsigned logical;
    size_t cores;
    int32_t workers;             // a multi-core run's threads
    std::vector<int32_t> split;  // of those workers over the groups
  };
  std::vector<Case> cases;

  Records one_group;
  one_group.groups({{8, low_bits(8)}}).package({{0, low_bits(8)}});
  smt_cores(one_group, 0, 0, 4);
  one_group.cache(3, 0, 16u << 20).numa_node(0);
  cases.push_back({"one group of 8", one_group, 8, 4, 8, {8}});

  Records two_of_64;
  two_of_64.groups({{64, low_bits(64)}, {64, low_bits(64)}})
      .package({{0, low_bits(64)}, {1, low_bits(64)}});
  smt_cores(two_of_64, 0, 0, 32);
  smt_cores(two_of_64, 1, 0, 32);
  two_of_64.cache(3, 0, 32u << 20).cache(3, 0, 32u << 20);
  cases.push_back({"two groups of 64", two_of_64, 128, 64, 128, {64, 64}});

  Records uneven;
  uneven.groups({{48, low_bits(48)}, {16, low_bits(16)}});
  smt_cores(uneven, 0, 0, 24);
  smt_cores(uneven, 1, 0, 8);
  cases.push_back({"48 + 16", uneven, 64, 32, 64, {48, 16}});

  Records empty_second;
  empty_second.groups({{8, low_bits(8)}, {0, 0}});
  smt_cores(empty_second, 0, 0, 4);
  cases.push_back({"a second group without processors", empty_second, 8, 4, 8, {8, 0}});

  // 8 performance cores with two threads each (class 1) and 16 efficiency cores (class 0).
  Records hybrid;
  hybrid.groups({{32, low_bits(32)}});
  smt_cores(hybrid, 0, 0, 8, 1);
  for (int c = 0; c < 16; ++c) hybrid.core(0, 1ull << (16 + c), false, 0);
  hybrid.cache(2, 0, 4u << 20).cache(3, 0, 30u << 20);
  cases.push_back({"hybrid, two efficiency classes", hybrid, 32, 24, 32, {32}});

  for (const Case& c : cases) {
    const std::optional<ProcessorTopology> topology =
        parse_processor_topology(c.records.bytes.data(), c.records.bytes.size());
    ASSERT_TRUE(topology) << c.what;
    EXPECT_EQ(logical_processors(*topology), c.logical) << c.what;
    EXPECT_EQ(topology->cores.size(), c.cores) << c.what;
    EXPECT_EQ(multi_core_threads(logical_processors(*topology)), c.workers) << c.what;
    EXPECT_EQ(workers_per_group(c.workers, topology->groups), c.split) << c.what;
  }
}

TEST(ProcessorTopology, CoresKeepTheirKindAndCachesTheLastRecordOfEachLevel) {
  Records hybrid;
  hybrid.groups({{3, low_bits(3)}})
      .core(0, 3, true, 1)
      .cache(1, 2, 48 << 10)
      .cache(1, 1, 64 << 10)  // an instruction cache: not the data cache
      .cache(2, 0, 2u << 20)
      .cache(3, 0, 36u << 20)
      .core(0, 4, false, 0)
      .cache(1, 2, 32 << 10)
      .cache(2, 0, 4u << 20)
      .cache(3, 0, 12u << 20);  // the last level-3 record, not the sum
  const std::optional<ProcessorTopology> topology =
      parse_processor_topology(hybrid.bytes.data(), hybrid.bytes.size());
  ASSERT_TRUE(topology);
  ASSERT_EQ(topology->cores.size(), 2u);
  EXPECT_TRUE(topology->cores[0].smt);
  EXPECT_EQ(topology->cores[0].efficiency_class, 1);
  EXPECT_FALSE(topology->cores[1].smt);
  EXPECT_EQ(topology->cores[1].efficiency_class, 0);
  EXPECT_EQ(topology->l1_bytes, 32u << 10);
  EXPECT_EQ(topology->l2_bytes, 4u << 20);
  EXPECT_EQ(topology->l3_bytes, 12u << 20);
  EXPECT_EQ(topology->groups[0].mask, 7u);

  Records instruction_only;
  instruction_only.cache(1, 1, 32 << 10);
  const auto no_data =
      parse_processor_topology(instruction_only.bytes.data(), instruction_only.bytes.size());
  ASSERT_TRUE(no_data);
  EXPECT_EQ(no_data->l1_bytes, 0u);
}

TEST(ProcessorTopology, BrokenBuffersAreRejectedAndAnEmptyOneCountsNothing) {
  Records good;
  good.groups({{2, 3}}).core(0, 3, true);
  const std::vector<uint8_t>& bytes = good.bytes;

  struct Case {
    const char* what;
    std::vector<uint8_t> buffer;
  };
  std::vector<uint8_t> cut = bytes;
  cut.resize(bytes.size() - 1);
  std::vector<uint8_t> zero_size = bytes;
  std::memset(zero_size.data() + 4, 0, 4);  // the first record's size
  std::vector<uint8_t> past_end = bytes;
  const uint32_t huge = 1u << 20;
  std::memcpy(past_end.data() + 4, &huge, 4);
  std::vector<uint8_t> short_group = bytes;
  const uint16_t many = 3;  // three groups claimed in a record long enough for one
  std::memcpy(short_group.data() + 10, &many, 2);
  std::vector<uint8_t> half_header = bytes;
  half_header.insert(half_header.end(), {4, 0, 0, 0});
  const Case broken[] = {{"last record cut short", cut},
                         {"a record of size 0", zero_size},
                         {"a size past the end", past_end},
                         {"more groups than the record holds", short_group},
                         {"half a header at the end", half_header}};
  for (const Case& c : broken) {
    EXPECT_FALSE(parse_processor_topology(c.buffer.data(), c.buffer.size())) << c.what;
  }

  const std::optional<ProcessorTopology> nothing = parse_processor_topology(nullptr, 0);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(logical_processors(*nothing), 0u);
  EXPECT_EQ(multi_core_threads(logical_processors(*nothing)), 1) << "a run still gets a worker";
  EXPECT_TRUE(workers_per_group(1, nothing->groups).empty());
}

// The processors this process may use, from Windows' answers: the records cross-checked with
// GetActiveProcessorCount, which also serves when the records cannot be parsed; the process's
// own affinity and a job's limits narrowing them. Never 0.
TEST(ProcessorCounts, FromWindowsAnswersRecordsAffinityAndJobLimits) {
  Records two_groups;
  two_groups.groups({{4, 0xF}, {2, 0x3}});
  std::vector<uint8_t> malformed = two_groups.bytes;
  malformed.resize(malformed.size() - 3);
  struct Case {
    const char* what;
    ProcessorAnswers answers;
    unsigned machine, usable;
    std::vector<uint64_t> masks;  // of each group this process may use
  };
  const Case cases[] = {
      {"records agree with the count", {two_groups.bytes, 6, {4, 2}, {}, {}}, 6, 6, {0xF, 0x3}},
      {"malformed records: the active count per group",
       {malformed, 6, {4, 2}, {}, {}},
       6,
       6,
       {0xF, 0x3}},
      {"no records, no per-group counts: groups of 64",
       {std::nullopt, 70, {}, {}, {}},
       70,
       70,
       {~0ull, 0x3F}},
      // Records that disagree with GetActiveProcessorCount (a processor added since) lose.
      {"records disagree with the count", {two_groups.bytes, 8, {4, 4}, {}, {}}, 8, 8, {0xF, 0xF}},
      {"process narrowed to two processors of group 0",
       {two_groups.bytes, 6, {4, 2}, GroupAffinity{0, 0x5}, {}},
       6,
       2,
       {0x5, 0}},
      // The whole primary group: its threads may still be placed in every group.
      {"process with its whole group",
       {two_groups.bytes, 6, {4, 2}, GroupAffinity{0, 0xF}, {}},
       6,
       6,
       {0xF, 0x3}},
      {"a job limited to group 1", {two_groups.bytes, 6, {4, 2}, {}, {{1, 0x1}}}, 6, 1, {0, 0x1}},
      {"limits that leave nothing: every processor",
       {two_groups.bytes, 6, {4, 2}, {}, {{3, 0x1}}},
       6,
       6,
       {0xF, 0x3}},
      {"nothing answers: one", {std::nullopt, 0, {}, {}, {}}, 0, 1, {}},
  };
  for (const Case& c : cases) {
    const ProcessorCounts counts = processor_counts_from(c.answers);
    EXPECT_EQ(counts.machine, c.machine) << c.what;
    EXPECT_EQ(counts.usable, c.usable) << c.what;
    std::vector<uint64_t> masks;
    for (const ProcessorGroup& group : counts.groups) masks.push_back(group.mask);
    EXPECT_EQ(masks, c.masks) << c.what;
    EXPECT_GE(multi_core_threads(counts.usable), 1) << c.what;
  }
}

TEST(ProcessorCounts, AllowsTheProcessorsOfItsAffinityOnly) {
  ProcessorCounts linux_counts;
  linux_counts.cpus = {0, 2, 5};
  EXPECT_TRUE(linux_counts.allows(0, 2));
  EXPECT_FALSE(linux_counts.allows(0, 1));
  EXPECT_FALSE(linux_counts.allows(1, 2)) << "Linux has one group";
  ProcessorCounts windows_counts;
  windows_counts.groups = {{1, 0x2}, {0, 0}};
  EXPECT_TRUE(windows_counts.allows(0, 1));
  EXPECT_FALSE(windows_counts.allows(0, 0));
  EXPECT_FALSE(windows_counts.allows(1, 0));
  EXPECT_FALSE(windows_counts.allows(2, 0));
  EXPECT_TRUE(ProcessorCounts{}.allows(3, 7)) << "nothing known: every processor";
}

TEST(WorkersPerGroup, InProportionToTheGroupsAndEveryWorkerPlaced) {
  struct Case {
    int32_t workers;
    std::vector<uint32_t> sizes;
    std::vector<int32_t> split;
  };
  const Case cases[] = {
      {128, {64, 64}, {64, 64}},   {3, {64, 64}, {2, 1}}, {64, {48, 16}, {48, 16}},
      {8, {48, 16}, {6, 2}},       {5, {48, 16}, {4, 1}}, {1, {48, 16}, {1, 0}},
      {8, {8, 0}, {8, 0}},         {2, {0, 8}, {0, 2}},   {7, {4, 4, 4}, {3, 2, 2}},
      {200, {64, 64}, {100, 100}}, {0, {8}, {}},
  };
  for (const Case& c : cases) {
    std::vector<ProcessorGroup> groups;
    for (const uint32_t size : c.sizes) groups.push_back({size, low_bits(static_cast<int>(size))});
    const std::vector<int32_t> split = workers_per_group(c.workers, groups);
    EXPECT_EQ(split, c.split) << c.workers << " workers";
    // Workers are numbered into the groups in order and none lands in an empty group.
    for (int32_t w = 0; w < c.workers; ++w) {
      const uint16_t g = group_of_worker(w, split);
      ASSERT_LT(g, groups.size());
      EXPECT_GT(groups[g].active, 0u) << "worker " << w;
    }
  }
  EXPECT_EQ(group_of_worker(0, {2, 1}), 0);
  EXPECT_EQ(group_of_worker(1, {2, 1}), 0);
  EXPECT_EQ(group_of_worker(2, {2, 1}), 1);
  EXPECT_EQ(group_of_worker(1, {0, 2}), 1);
}

}  // namespace
}  // namespace tarnwick
