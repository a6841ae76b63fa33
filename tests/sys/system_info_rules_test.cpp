// The probe's text rules, the same on every platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sys/cpuid.h"
#include "sys/system_info.h"

namespace tarnwick {
namespace {

TEST(FormatCacheSize, RoundsDownToKilobytesBelowOneMebibyteAndMegabytesFromIt) {
  // The units are powers of 1024 and the division drops the remainder: 1310720 / 1048576 = 1.25
  // shows as 1 MB, and 512 / 1024 as 0 KB. One byte below 2^20 still counts in kilobytes, 1023
  // rather than a rounded 1024.
  const struct {
    uint64_t bytes;
    const char* shown;
  } cases[] = {
      {48 * 1024, "48 KB"}, {1310720, "1 MB"},  // 1.25 MiB: rounded down, not 1.25
      {32u << 20, "32 MB"}, {512, "0 KB"},     {(1u << 20) - 1, "1023 KB"},
      {1u << 20, "1 MB"},   {0, "0 KB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_cache_size(c.bytes), c.shown) << c.bytes;
}

TEST(RemoveLeadingSpaces, RemovesOnlyLeadingSpaceCharacters) {
  // Stripping stops at the first character that is not a space, so " \tAMD" loses its space but
  // keeps the tab. A text of nothing but spaces comes back whole instead of becoming empty.
  const struct {
    const char* brand;
    const char* name;
  } cases[] = {
      {"   Intel(R) Core(TM) i7  ", "Intel(R) Core(TM) i7  "},  // trailing spaces stay
      {"\tAMD Ryzen", "\tAMD Ryzen"},                           // a tab is not a space
      {" \tAMD Ryzen", "\tAMD Ryzen"},
      {"    ", "    "},  // only spaces: unchanged
      {"", ""},
      {"Apple M2", "Apple M2"},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_leading_spaces(c.brand), c.name) << c.brand;
}

TEST(ComposeOsName, FollowsTheProductVersionAndBuildRules) {
  // A build number of 22000 or more turns the first "Windows 10" in the product into "Windows 11";
  // 21999 does not. The number at the front decides, so "22631.3007" counts and "beta" does not.
  // Products without that text, such as the server one with build 26100, stay as they are. An
  // empty version or build disappears together with its space or parentheses.
  const struct {
    const char* product;
    const char* version;
    const char* build;
    const char* os_name;
  } cases[] = {
      {"Windows 10 Pro", "23H2", "22631", "Windows 11 Pro 23H2 (Build 22631)"},
      {"Windows 10 Pro", "22H2", "19045", "Windows 10 Pro 22H2 (Build 19045)"},
      {"Windows 10 Home", "21H2", "22000", "Windows 11 Home 21H2 (Build 22000)"},
      {"Windows 10 Home", "21H2", "21999", "Windows 10 Home 21H2 (Build 21999)"},
      {"Windows 10 Pro", "", "22631", "Windows 11 Pro (Build 22631)"},
      {"Windows 10 Pro", "22H2", "", "Windows 10 Pro 22H2"},
      {"Windows Server 2022", "21H2", "26100", "Windows Server 2022 21H2 (Build 26100)"},
      {"Windows 10 Pro for Windows 10 fans", "", "22631",
       "Windows 11 Pro for Windows 10 fans (Build 22631)"},  // only the first occurrence
      {"Windows 10 Pro", "", "22631.3007", "Windows 11 Pro (Build 22631.3007)"},
      {"Windows 10 Pro", "", "beta", "Windows 10 Pro (Build beta)"},
      {"", "", "", ""},
      {"Debian GNU/Linux", "12", "6.1.0-18-amd64", "Debian GNU/Linux 12 (Build 6.1.0-18-amd64)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compose_os_name(c.product, c.version, c.build), c.os_name)
        << c.product << " | " << c.version << " | " << c.build;
  }
}

TEST(ChooseGpuAdapter, PrefersMostDedicatedMemoryAndTheFirstOnATie) {
  // Widened before the shift because the sizes below do not fit in 32 bits: 8 * kGiB is 2^33.
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  const struct {
    // The result is an index into this list. An adapter with 0 bytes is never chosen here, so a
    // list of zeros gives nullopt, unlike in the rule tested next.
    std::vector<uint64_t> dedicated;
    std::optional<size_t> chosen;
  } cases[] = {
      {{8 * kGiB, 4 * kGiB}, 0},    {{4 * kGiB, 8 * kGiB}, 1},
      {{0, 4 * kGiB, 4 * kGiB}, 1},  // tie: the first one listed
      {{0}, std::nullopt},           // software renderer only
      {{0, 0}, std::nullopt},       {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<GpuAdapter> adapters;
    // Every adapter gets the same name, so only the memory and the position can decide.
    for (uint64_t bytes : c.dedicated) adapters.push_back({"adapter", bytes});
    EXPECT_EQ(choose_gpu_adapter(adapters), c.chosen) << ::testing::PrintToString(c.dedicated);
  }
}

TEST(ChooseGpuAdapterByKnownMemory, SkipsVirtualDisplaysAndFallsBackToTheFirstRealAdapter) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  struct Adapter {
    uint64_t dedicated;
    bool virtual_display;
  };
  // Virtual displays are ruled out first, whatever memory they report: with 8 GiB on a virtual one
  // and 0 on a real one, index 1 wins. Among the rest the largest memory wins, and the earliest on
  // a tie. If all report 0, the first real one is taken, as 0 can mean that the size is unknown.
  const struct {
    const char* what;
    std::vector<Adapter> adapters;
    std::optional<size_t> chosen;
  } cases[] = {
      {"most known memory", {{4 * kGiB, false}, {8 * kGiB, false}}, 1},
      {"tie: the first one", {{0, false}, {4 * kGiB, false}, {4 * kGiB, false}}, 1},
      {"none reports memory: the first", {{0, false}, {0, false}}, 0},
      {"virtual display first", {{0, true}, {0, false}}, 1},
      {"virtual display with memory never wins", {{8 * kGiB, true}, {0, false}}, 1},
      {"known memory beats the first", {{0, false}, {512u << 20, false}}, 1},
      {"only virtual displays", {{0, true}, {kGiB, true}}, std::nullopt},
      {"no adapters", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<GpuAdapter> adapters;
    for (const Adapter& a : c.adapters)
      adapters.push_back({"adapter", a.dedicated, a.virtual_display});
    EXPECT_EQ(choose_gpu_adapter_by_known_memory(adapters), c.chosen) << c.what;
  }
}

// A processor whose extended leaves go up to `top` and whose brand leaves hold `brand` (at most
// 48 bytes, NUL-padded).
CpuidQuery brand_processor(uint32_t top, const std::string& brand) {
  // `brand` is captured by value because the returned query outlives this call and its reference
  // parameter.
  return [top, brand](uint32_t leaf, uint32_t) -> std::optional<CpuidRegisters> {
    // Leaf 0x80000000 reports the highest extended leaf in EAX; a reader must look at it before it
    // asks for the brand leaves.
    if (leaf == 0x80000000u) return CpuidRegisters{top, 0, 0, 0};
    if (leaf < 0x80000002u || leaf > top) return std::nullopt;
    // Zeroed so that whatever the brand does not fill reads as NUL.
    uint32_t words[4] = {};
    // Each brand leaf carries 16 bytes, so 0x80000002, 0x80000003 and 0x80000004 start at 0, 16
    // and 32. For the 36-character Ryzen name the third leaf copies only 36 - 32 = 4 bytes; the
    // size check keeps the subtraction from wrapping when the brand is shorter than the offset.
    const size_t from = (leaf - 0x80000002u) * 16;
    if (from < brand.size())
      std::memcpy(words, brand.data() + from, std::min<size_t>(16, brand.size() - from));
    return CpuidRegisters{words[0], words[1], words[2], words[3]};
  };
}

TEST(CpuidBrand, ReadsTheThreeLeavesInRegisterOrderUpToTheFirstNul) {
  // The brand with bytes after its NUL is built with an explicit length of 11, since a plain
  // literal would stop at the NUL and test nothing. An empty brand is still a successful read,
  // whereas a missing third leaf gives nullopt rather than the part that could be read.
  const struct {
    uint32_t top;
    std::string brand;
    std::optional<std::string> read;
  } cases[] = {
      {0x80000008u, "   Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz  ",
       "   Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz  "},
      {0x80000004u, "AMD Ryzen 7 7800X3D 8-Core Processor", "AMD Ryzen 7 7800X3D 8-Core Processor"},
      {0x80000008u, std::string(48, 'x'), std::string(48, 'x')},  // all 48 bytes, no NUL
      {0x80000008u, std::string("Intel!\0AAAA", 11), "Intel!"},
      {0x80000008u, "", ""},
      {0x80000003u, "Too old", std::nullopt},  // no third brand leaf
  };
  for (const auto& c : cases)
    EXPECT_EQ(cpuid_brand(brand_processor(c.top, c.brand)), c.read) << c.brand;

  // EAX, EBX, ECX, EDX of each leaf: the first four bytes come from EAX of 0x80000002.
  const CpuidQuery registers = [](uint32_t leaf, uint32_t) -> std::optional<CpuidRegisters> {
    if (leaf == 0x80000000u) return CpuidRegisters{0x80000004u, 0, 0, 0};
    // x86 stores the low byte first: 0x6c65746e is 6e 74 65 6c, "ntel", and 0x21 is "!" followed
    // by three NULs. The text must end there.
    if (leaf == 0x80000002u) return CpuidRegisters{0x6c65746e, 0x00000021, 0x41414141, 0};
    // The remaining leaves and ECX above are filled with "A", so reading registers or leaves in
    // the wrong order, or past the NUL, would show up in the result.
    return CpuidRegisters{0x41414141, 0, 0, 0};
  };
  EXPECT_EQ(cpuid_brand(registers), "ntel!");
}

}  // namespace
}  // namespace tarnwick
