/*
 * Checks three ways into the processor topology: parsing a CPU list, reading fixture folders that
 * describe machines, and decoding Windows processor records. The helpers places and smt_ids
 * flatten a CpuTopology into plain tuples and lists, so that one comparison covers a whole
 * machine. Records builds the binary input in memory, which lets the Windows decoding be tested
 * without calling Windows.
 */
#include "sys/cpu_topology.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

const fs::path kMachines = fs::path(TARNWICK_TEST_DATA_DIR) / "fixtures" / "topology";

// An empty text is a valid list of no processors, which differs from nullopt for malformed text.
// The last case is well formed but is still rejected for its huge range.
TEST(CpuList, ParsesRangesAndRejectsWhatIsNotAList) {
  const struct {
    const char* text;
    std::optional<std::vector<int32_t>> cpus;
  } cases[] = {
      {"0\n", std::vector<int32_t>{0}},
      {"0-3,8,10-11\n", std::vector<int32_t>{0, 1, 2, 3, 8, 10, 11}},
      {"", std::vector<int32_t>{}},
      {"3-1", std::nullopt},  // a range that descends
      {"2,1", std::nullopt},  // out of order
      {"0-", std::nullopt},
      {"a", std::nullopt},
      {"1,,2", std::nullopt},
      {"-1", std::nullopt},
      {"0-4000000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cpu_list(c.text), c.cpus) << c.text;
}

// (id, core, package, cache group, core type) of each processor.
using Place = std::tuple<int32_t, int32_t, int32_t, int32_t, std::string>;

// Core, package and cache group are compared as numbers counted across the machine. A cache group
// of -1 means that none was found, and an empty core type that the cores are not told apart.
std::vector<Place> places(const CpuTopology& topology) {
  std::vector<Place> out;
  for (const LogicalProcessor& p : topology.processors) {
    out.emplace_back(p.id, p.core, p.package, p.cache_group, p.core_type);
  }
  return out;
}

std::vector<std::vector<int32_t>> smt_ids(const CpuTopology& topology) {
  std::vector<std::vector<int32_t>> out;
  // Only cores with several processors are expected here: the hybrid fixture gives {0, 1} and {2,
  // 3} but none of its single-threaded processors 4 to 7.
  for (const auto& core : topology.smt_cores()) {
    std::vector<int32_t>& ids = out.emplace_back();
    for (const LogicalProcessor& p : core) ids.push_back(p.id);
  }
  return out;
}

TEST(CpuTopology, ReadsFixtureMachines) {
  const struct {
    const char* machine;
    std::vector<Place> places;
    std::vector<std::vector<int32_t>> smt;
  } cases[] = {
      // Siblings numbered n and n + 4: cores in order of their first processor.
      {"smt_pairs",
       {{0, 0, 0, 0, ""},
        {1, 1, 0, 0, ""},
        {2, 2, 0, 0, ""},
        {3, 3, 0, 0, ""},
        {4, 0, 0, 0, ""},
        {5, 1, 0, 0, ""},
        {6, 2, 0, 0, ""},
        {7, 3, 0, 0, ""}},
       {{0, 4}, {1, 5}, {2, 6}, {3, 7}}},
      // The same core ids in both packages are four cores; one L3 each; cpu5 is offline.
      {"two_packages",
       {{0, 0, 0, 0, ""}, {1, 1, 0, 0, ""}, {2, 2, 1, 1, ""}, {3, 3, 1, 1, ""}},
       {}},
      {"hybrid",
       {{0, 0, 0, 0, "performance"},
        {1, 0, 0, 0, "performance"},
        {2, 1, 0, 0, "performance"},
        {3, 1, 0, 0, "performance"},
        {4, 2, 0, 0, "efficiency"},
        {5, 3, 0, 0, "efficiency"},
        {6, 4, 0, 0, "efficiency"},
        {7, 5, 0, 0, "efficiency"}},
       {{0, 1}, {2, 3}}},
  };
  for (const auto& c : cases) {
    const CpuTopology topology = read_cpu_topology((kMachines / c.machine).c_str());
    EXPECT_EQ(places(topology), c.places) << c.machine;
    EXPECT_EQ(smt_ids(topology), c.smt) << c.machine;
  }
  // A folder that does not exist must give an empty topology, not an exception.
  EXPECT_TRUE(read_cpu_topology((kMachines / "missing").c_str()).processors.empty());
}

// GetLogicalProcessorInformationEx records, built byte by byte as Windows lays them out.
class Records {
 public:
  // A RelationProcessorCore (0) or RelationProcessorPackage (3) record.
  Records& processor(uint32_t relationship, std::vector<std::pair<uint16_t, uint64_t>> masks,
                     uint8_t efficiency_class = 0, bool smt = false) {
    // The fixed part takes 24 bytes, with the number of masks at offset 22, and each group mask
    // 16: 8 for the bits, 2 for the group and 6 reserved. One mask makes a body of 40 bytes and a
    // record of 48.
    std::vector<uint8_t> body(24 + 16 * masks.size());
    body[0] = smt ? 1 : 0;
    body[1] = efficiency_class;
    put<uint16_t>(body, 22, static_cast<uint16_t>(masks.size()));
    for (size_t i = 0; i < masks.size(); ++i) {
      put<uint64_t>(body, 24 + 16 * i, masks[i].second);
      put<uint16_t>(body, 32 + 16 * i, masks[i].first);
    }
    return record(relationship, body);
  }
  // A RelationCache (2) record; GroupCount 0 as systems before Windows 11 write it.
  Records& cache(uint8_t level, uint32_t type, uint16_t group, uint64_t mask,
                 bool count_zero = false) {
    // Level is at offset 0, type at 8, the mask count at 30 and a single group mask at 32. Of the
    // types used here, 0 is unified, 1 instruction and 2 data.
    std::vector<uint8_t> body(48);
    body[0] = level;
    put<uint32_t>(body, 8, type);
    // The mask is written even when the count is 0, so a reader has to take 0 as one mask or it
    // would lose the cache group.
    put<uint16_t>(body, 30, count_zero ? 0 : 1);
    put<uint64_t>(body, 32, mask);
    put<uint16_t>(body, 40, group);
    return record(2, body);
  }
  // A kind of record that describes no core, package or cache. It stands first in the SMT input,
  // so the reader must step over it to reach the others.
  Records& group_record() { return record(4, std::vector<uint8_t>(40)); }
  // Grows with each chained call. The tests copy it out at the end of the chain, before the
  // temporary Records is destroyed.
  std::vector<uint8_t> bytes;

 private:
  template <typename T>
  static void put(std::vector<uint8_t>& body, size_t at, T value) {
    // Copying bytes avoids any alignment demand on the offset. The caller must make the body large
    // enough, since nothing is checked here.
    std::memcpy(body.data() + at, &value, sizeof value);
  }
  Records& record(uint32_t relationship, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> head(8);
    put<uint32_t>(head, 0, relationship);
    // The size counts the 8-byte header too, so a cache body of 48 gives 56. A reader adds it to
    // the record's start to find the next one.
    put<uint32_t>(head, 4, static_cast<uint32_t>(8 + body.size()));
    bytes.insert(bytes.end(), head.begin(), head.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return *this;
  }
};

TEST(CpuTopology, ReadsProcessorRecords) {
  // Two SMT cores in group 0 (threads 0+1, 2+3), one package, one L3 written the old way.
  const std::vector<uint8_t> smt = Records{}
                                       .group_record()
                                       .processor(0, {{0, 0b0011}}, 0, true)
                                       .processor(0, {{0, 0b1100}}, 0, true)
                                       .processor(3, {{0, 0b1111}})
                                       .cache(1, 2, 0, 0b0011)
                                       .cache(3, 0, 0, 0b1111, true)
                                       .bytes;
  // Two groups of two processors, a package and an L3 each; the second group's core first.
  const std::vector<uint8_t> groups = Records{}
                                          .processor(0, {{1, 0b01}})
                                          .processor(0, {{1, 0b10}})
                                          .processor(0, {{0, 0b01}})
                                          .processor(0, {{0, 0b10}})
                                          .processor(3, {{0, 0b11}})
                                          .processor(3, {{1, 0b11}})
                                          .cache(3, 0, 0, 0b11)
                                          .cache(3, 0, 1, 0b11)
                                          .bytes;
  // A hybrid machine: one performance core with SMT (class 1), two efficiency cores (class 0);
  // an instruction cache at the last level is no cache group.
  const std::vector<uint8_t> hybrid = Records{}
                                          .processor(0, {{0, 0b0011}}, 1, true)
                                          .processor(0, {{0, 0b0100}}, 0)
                                          .processor(0, {{0, 0b1000}}, 0)
                                          .processor(3, {{0, 0b1111}})
                                          .cache(3, 1, 0, 0b1111)
                                          .bytes;
  // Processor ids follow group and then number, not record order: group 1 comes first in the
  // two-group input, yet its processors get ids 2 and 3. Cores are named performance or efficiency
  // only where their classes differ, as in the hybrid input. The level 1 cache in the SMT input
  // covers just processors 0 and 1, and must not split the cache group shared by all four.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<Place> places;
    std::vector<std::pair<int32_t, int32_t>> group_number;
  } cases[] = {
      {"smt",
       smt,
       {{0, 0, 0, 0, ""}, {1, 0, 0, 0, ""}, {2, 1, 0, 0, ""}, {3, 1, 0, 0, ""}},
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
      {"two groups",
       groups,
       {{0, 0, 0, 0, ""}, {1, 1, 0, 0, ""}, {2, 2, 1, 1, ""}, {3, 3, 1, 1, ""}},
       {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {"hybrid",
       hybrid,
       {{0, 0, 0, -1, "performance"},
        {1, 0, 0, -1, "performance"},
        {2, 1, 0, -1, "efficiency"},
        {3, 2, 0, -1, "efficiency"}},
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
  };
  for (const auto& c : cases) {
    const CpuTopology topology = topology_from_processor_records(c.bytes);
    EXPECT_EQ(places(topology), c.places) << c.name;
    // Checked apart from places, because the id is a running count while group and number are the
    // pair Windows uses: id 2 of the two-group machine is group 1, number 0.
    std::vector<std::pair<int32_t, int32_t>> group_number;
    for (const LogicalProcessor& p : topology.processors)
      group_number.emplace_back(p.group, p.number);
    EXPECT_EQ(group_number, c.group_number) << c.name;
  }

  // A record cut short ends the reading with what came before it.
  std::vector<uint8_t> cut = smt;
  // The last record is the level 3 cache of 56 bytes, of which 51 remain. The core records before
  // it are whole, so all four processors are still found.
  cut.resize(cut.size() - 5);
  EXPECT_EQ(topology_from_processor_records(cut).processors.size(), 4u);
  // A single core record of 48 bytes. Changing the low byte of its size from 48 to 4 makes the
  // first record invalid, so nothing may be read from it.
  std::vector<uint8_t> bad_size = Records{}.processor(0, {{0, 1}}).bytes;
  bad_size[4] = 4;  // Size smaller than the header
  EXPECT_TRUE(topology_from_processor_records(bad_size).processors.empty());
}

}  // namespace
}  // namespace tarnwick
