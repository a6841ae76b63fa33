#include "sys/cpu_caches.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace tarnwick {
namespace {

constexpr uint64_t kKiB = uint64_t{1} << 10;
constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(DecodeDeterministicCache, MultipliesWaysPartitionsLineSizeAndSets) {
  const struct {
    const char* what;
    CpuidRegisters registers;
    CacheType type;
    uint32_t level;
    uint64_t bytes;
  } cases[] = {
      // 12 ways, 64-byte lines, 64 sets; the sharing bits above the level must not count.
      {"L1 data", {0x1C004121, 0x02C0003F, 63, 0}, CacheType::data, 1, 48 * kKiB},
      {"L1 instruction", {0x1C004122, 0x01C0003F, 63, 0}, CacheType::instruction, 1, 32 * kKiB},
      {"L2 1.25 MiB", {0x1C004143, 0x0240003F, 2047, 0}, CacheType::unified, 2, 1310720},
      {"L3 12 MiB", {0x1C03C163, 0x02C0003F, 16383, 0}, CacheType::unified, 3, 12 * kMiB},
      // Two physical line partitions double the size.
      {"partitions", {0x00000163, 0x02C0103F, 16383, 0}, CacheType::unified, 3, 24 * kMiB},
      {"end of the list", {0, 0x02C0003F, 63, 0}, CacheType::none, 0, 0},
      {"reserved type", {0x00000124, 0x02C0003F, 63, 0}, CacheType::none, 0, 0},
  };
  for (const auto& c : cases) {
    const CacheDescriptor cache = decode_deterministic_cache(c.registers);
    EXPECT_EQ(cache.type, c.type) << c.what;
    EXPECT_EQ(cache.level, c.level) << c.what;
    EXPECT_EQ(cache.bytes, c.bytes) << c.what;
  }
}

TEST(DecodeLegacyCaches, ReadsSizesUnlessTheAssociativityDisownsThem) {
  // This virtual machine's answers: 48 KiB L1 data, 1 MiB L2 (8 to 15 ways), and an L3 field
  // whose associativity code 9 sends every figure to leaf 0x8000001D.
  EXPECT_EQ(decode_legacy_l1_data_cache(0x300C0140), 48 * kKiB);
  EXPECT_EQ(decode_legacy_l2_cache(0x04006140), 1024 * kKiB);
  EXPECT_EQ(decode_legacy_l3_cache(0x0FE09140), 0u);
  // The same size fields with ordinary associativity codes.
  EXPECT_EQ(decode_legacy_l3_cache(0x0FE08140), 508 * kMiB);
  EXPECT_EQ(decode_legacy_l3_cache(0x0030A140), 6 * kMiB);    // 12 x 512 KiB, 32 ways
  EXPECT_EQ(decode_legacy_l2_cache(0x0200F140), 512 * kKiB);  // fully associative
  // Associativity 0: no such cache.
  EXPECT_EQ(decode_legacy_l1_data_cache(0x40000140), 0u);
  EXPECT_EQ(decode_legacy_l2_cache(0x04000140), 0u);
  EXPECT_EQ(decode_legacy_l3_cache(0x00300140), 0u);
  EXPECT_EQ(decode_legacy_l2_cache(0x04009140), 0u);
}

TEST(IsImplausibleCacheSize, DrawsTheLineFarAboveRealCaches) {
  const struct {
    uint32_t level;
    uint64_t bytes;
    bool implausible;
  } cases[] = {
      {1, 64 * kKiB, false},  {1, kMiB, false},     {1, kMiB + 1, true},    {2, 4 * kMiB, false},
      {2, 64 * kMiB, false},  {2, 65 * kMiB, true}, {3, 504 * kMiB, false}, {3, 1024 * kMiB, false},
      {3, 1025 * kMiB, true}, {4, kMiB, true},      {0, kKiB, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_implausible_cache_size(c.level, c.bytes), c.implausible)
        << "level " << c.level << ", " << c.bytes << " bytes";
  }
}

// A made-up processor: the listed leaves answer, the others within the highest leaf of their
// range answer zeros, and leaves above it do not answer at all.
class FakeProcessor {
 public:
  FakeProcessor& set(uint32_t leaf, uint32_t subleaf, CpuidRegisters registers) {
    leaves_[{leaf, subleaf}] = registers;
    return *this;
  }
  CpuidQuery query() const {
    return [leaves = leaves_](uint32_t leaf, uint32_t subleaf) -> std::optional<CpuidRegisters> {
      const auto top = leaves.find({leaf & 0x80000000u, 0});
      if (top == leaves.end() || leaf > top->second.eax) return std::nullopt;
      const auto found = leaves.find({leaf, subleaf});
      return found != leaves.end() ? found->second : CpuidRegisters{};
    };
  }

 private:
  std::map<std::pair<uint32_t, uint32_t>, CpuidRegisters> leaves_;
};

// The processor of this virtual machine: leaf 4 answers zeros (AMD reserves it) and the
// topology extensions that would announce 0x8000001D are off.
FakeProcessor this_virtual_machine() {
  FakeProcessor processor;
  processor.set(0, 0, {0xD, 0, 0, 0})
      .set(0x80000000u, 0, {0x80000021u, 0, 0, 0})
      .set(0x80000001u, 0, {0x00B00F21, 0x40000000, 0x440001F1, 0x25D3FBFF})
      .set(0x80000005u, 0, {0xFF60FF40, 0xFF60FF40, 0x300C0140, 0x20080140})
      .set(0x80000006u, 0, {0x40802040, 0x60804040, 0x04006140, 0x0FE09140});
  return processor;
}

void expect_sizes(const CacheSizes& sizes, uint64_t l1_data, uint64_t l2, uint64_t l3) {
  EXPECT_EQ(sizes.l1_data, l1_data);
  EXPECT_EQ(sizes.l2, l2);
  EXPECT_EQ(sizes.l3, l3);
}

TEST(CpuidCacheSizes, FallsBackToTheOlderAmdLeavesWhenNoDeterministicLeafAnswers) {
  expect_sizes(cpuid_cache_sizes(this_virtual_machine().query()), 48 * kKiB, 1024 * kKiB, 0);
}

TEST(CpuidCacheSizes, PrefersLeafFourAndLetsTheLastCacheOfALevelCount) {
  FakeProcessor intel;
  intel.set(0, 0, {0x20, 0, 0, 0})
      .set(4, 0, {0x1C004121, 0x02C0003F, 63, 0})     // L1 data 48 KiB
      .set(4, 1, {0x1C004122, 0x01C0003F, 63, 0})     // L1 instruction 32 KiB
      .set(4, 2, {0x1C004143, 0x0240003F, 2047, 0})   // L2 1.25 MiB
      .set(4, 3, {0x1C03C163, 0x02C0003F, 8191, 0})   // L3 6 MiB
      .set(4, 4, {0x1C03C163, 0x02C0003F, 16383, 0})  // L3 12 MiB, listed last
      .set(0x80000000u, 0, {0x80000008u, 0, 0, 0})
      .set(0x80000006u, 0, {0, 0, 0x05006040, 0});  // the older L2 field, not used
  expect_sizes(cpuid_cache_sizes(intel.query()), 48 * kKiB, 1310720, 12 * kMiB);
}

TEST(CpuidCacheSizes, ReadsLeaf8000001DWhenTheTopologyExtensionsAreAnnounced) {
  FakeProcessor zen = this_virtual_machine();
  zen.set(0x80000001u, 0, {0x00B00F21, 0x40000000, 0x444001F1, 0x25D3FBFF})  // bit 22 on
      .set(0x8000001Du, 0, {0x00004121, 0x01C0003F, 63, 0})                  // L1 data 32 KiB
      .set(0x8000001Du, 1, {0x00004122, 0x01C0003F, 63, 0})                  // L1 instruction
      .set(0x8000001Du, 2, {0x00004143, 0x01C0003F, 2047, 0})                // L2 1 MiB
      .set(0x8000001Du, 3, {0x0001C163, 0x03C0003F, 32767, 0});              // L3 32 MiB
  expect_sizes(cpuid_cache_sizes(zen.query()), 32 * kKiB, 1024 * kKiB, 32 * kMiB);

  // Without the announcement the leaf is reserved, whatever it holds.
  zen.set(0x80000001u, 0, {0x00B00F21, 0x40000000, 0x440001F1, 0x25D3FBFF});
  expect_sizes(cpuid_cache_sizes(zen.query()), 48 * kKiB, 1024 * kKiB, 0);
}

TEST(CpuidCacheSizes, OlderProcessorsAndNoCpuidAtAll) {
  FakeProcessor phenom;  // leaf 4 out of range, no 0x8000001D
  phenom.set(0, 0, {0x1, 0, 0, 0})
      .set(0x80000000u, 0, {0x8000001Bu, 0, 0, 0})
      .set(0x80000005u, 0, {0, 0, 0x40020140, 0})
      .set(0x80000006u, 0, {0, 0, 0x02006140, 0x0030A140});
  expect_sizes(cpuid_cache_sizes(phenom.query()), 64 * kKiB, 512 * kKiB, 6 * kMiB);

  FakeProcessor basic_only;  // no extended range at all
  basic_only.set(0, 0, {0x2, 0, 0, 0});
  expect_sizes(cpuid_cache_sizes(basic_only.query()), 0, 0, 0);

  expect_sizes(
      cpuid_cache_sizes([](uint32_t, uint32_t) { return std::optional<CpuidRegisters>(); }), 0, 0,
      0);
}

TEST(CpuidCacheSizes, DropsSizesNoCacheHas) {
  FakeProcessor garbled;
  garbled.set(0, 0, {0x4, 0, 0, 0})
      .set(4, 0, {0x00000121, 0xFFC00FFF, 1023, 0})         // L1 data of 4 GiB
      .set(4, 1, {0x00000143, 0x02C0003F, 2047, 0})         // L2 1.5 MiB
      .set(4, 2, {0x00000163, 0xFFC0003F, 0xFFFFFFFF, 0});  // L3 of 2^48 bytes
  expect_sizes(cpuid_cache_sizes(garbled.query()), 0, 1536 * kKiB, 0);
}

}  // namespace
}  // namespace tarnwick
