// The Windows layers of the core: what the probe and the sampler make of made-up answers of
// Windows' queries, the sampler on this machine, and the system's SHA-256, local time and
// address parser.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/platform.h"
#include "net/ip_address.h"
#include "sys/cpu_utilization_monitor.h"
#include "sys/windows_probe.h"

namespace tarnwick {
namespace {

FILETIME filetime(uint64_t value) {
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

TEST(SystemTimesFromFiletimes, JoinsBothHalvesOfEachCounter) {
  const SystemTimes times = system_times_from_filetimes(
      filetime(0x0000000100000002ull), filetime(0xFFFFFFFF00000000ull), filetime(7));
  EXPECT_EQ(times.idle, 0x0000000100000002ull);
  EXPECT_EQ(times.kernel, 0xFFFFFFFF00000000ull);
  EXPECT_EQ(times.user, 7u);
}

TEST(CounterSeconds, DividesTicksByTheFrequency) {
  EXPECT_DOUBLE_EQ(counter_seconds(30'000'000, 10'000'000), 3.0);
  EXPECT_DOUBLE_EQ(counter_seconds(5, 10), 0.5);
  EXPECT_DOUBLE_EQ(counter_seconds(123, 0), 0.0);  // no counter: no time
}

SYSTEM_LOGICAL_PROCESSOR_INFORMATION core_entry() {
  SYSTEM_LOGICAL_PROCESSOR_INFORMATION entry{};
  entry.Relationship = RelationProcessorCore;
  return entry;
}

SYSTEM_LOGICAL_PROCESSOR_INFORMATION cache_entry(BYTE level, DWORD size,
                                                 PROCESSOR_CACHE_TYPE type) {
  SYSTEM_LOGICAL_PROCESSOR_INFORMATION entry{};
  entry.Relationship = RelationCache;
  entry.Cache.Level = level;
  entry.Cache.Size = size;
  entry.Cache.Type = type;
  return entry;
}

TEST(ProcessorTopology, CountsCoresAndTakesTheLastCacheOfEachLevel) {
  SYSTEM_LOGICAL_PROCESSOR_INFORMATION package{};
  package.Relationship = RelationProcessorPackage;
  const std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries = {
      package,
      core_entry(),
      cache_entry(1, 48 << 10, CacheData),
      cache_entry(1, 32 << 10, CacheInstruction),  // not the data cache: ignored
      cache_entry(2, 1310720, CacheUnified),       // 1.25 MiB
      core_entry(),
      cache_entry(1, 32 << 10, CacheData),
      cache_entry(3, 32u << 20, CacheUnified),
      core_entry(),
      cache_entry(2, 2u << 20, CacheUnified),
      cache_entry(3, 16u << 20, CacheUnified),  // the last level-3 entry wins, not the sum
      core_entry(),
  };
  EXPECT_EQ(count_physical_cores(entries), 4);
  const CacheSizes sizes = last_cache_sizes(entries);
  EXPECT_EQ(sizes.l1, 32u << 10);
  EXPECT_EQ(sizes.l2, 2u << 20);
  EXPECT_EQ(sizes.l3, 16u << 20);
  EXPECT_EQ(cache_text(sizes.l3), "16 MB");
  EXPECT_EQ(cache_text(1310720), "1 MB");
  EXPECT_EQ(cache_text(48 << 10), "48 KB");

  // An instruction cache alone says nothing about the data cache; no entries: no caches at all.
  const CacheSizes instruction_only =
      last_cache_sizes({cache_entry(1, 32 << 10, CacheInstruction)});
  EXPECT_EQ(cache_text(instruction_only.l1), "N/A");
  EXPECT_EQ(count_physical_cores({}), 0);
  const CacheSizes none = last_cache_sizes({});
  EXPECT_EQ(cache_text(none.l1) + cache_text(none.l2) + cache_text(none.l3), "N/AN/AN/A");
}

TEST(ClockGhzFromMhz, ScalesMegahertz) {
  EXPECT_DOUBLE_EQ(clock_ghz_from_mhz(3600), 3.6);
  EXPECT_DOUBLE_EQ(clock_ghz_from_mhz(0), 0.0);
}

DXGI_ADAPTER_DESC description(const std::wstring& name, uint64_t dedicated) {
  DXGI_ADAPTER_DESC desc{};
  std::wmemcpy(desc.Description, name.data(), std::min<size_t>(name.size(), 128));
  desc.DedicatedVideoMemory = dedicated;
  return desc;
}

TEST(AdapterFromDescription, ConvertsTheNameToUtf8AndKeepsTheDedicatedMemory) {
  const GpuAdapter adapter =
      adapter_from_description(description(L"NVIDIA GeForce RTX 4070 \u00e9\u6f22", 12ull << 30));
  EXPECT_EQ(adapter.name, "NVIDIA GeForce RTX 4070 \xC3\xA9\xE6\xBC\xA2");
  EXPECT_EQ(adapter.dedicated_bytes, 12ull << 30);

  const GpuAdapter software =
      adapter_from_description(description(L"Microsoft Basic Render Driver", 0));
  EXPECT_EQ(software.name, "Microsoft Basic Render Driver");
  EXPECT_EQ(software.dedicated_bytes, 0u);

  // 128 units of a two-byte character: cut to 63 characters (126 bytes), none split.
  const GpuAdapter long_name =
      adapter_from_description(description(std::wstring(128, L'\u00e9'), 1));
  EXPECT_EQ(long_name.name.size(), 126u);
  EXPECT_EQ(long_name.name.substr(0, 4), "\xC3\xA9\xC3\xA9");
  // 128 ASCII units: 127 bytes.
  EXPECT_EQ(adapter_from_description(description(std::wstring(128, L'a'), 1)).name,
            std::string(127, 'a'));
}

TEST(AdapterChoice, MostDedicatedMemoryWinsAndASoftwareAdapterNever) {
  const std::vector<GpuAdapter> adapters = {
      adapter_from_description(description(L"Microsoft Basic Render Driver", 0)),
      adapter_from_description(description(L"Small", 4ull << 30)),
      adapter_from_description(description(L"Big", 8ull << 30)),
  };
  ASSERT_EQ(choose_gpu_adapter(adapters), 2u);
  EXPECT_EQ(adapters[2].dedicated_bytes >> 20, 8192u);
  EXPECT_EQ(choose_gpu_adapter({adapters[0]}), std::nullopt);
}

TEST(ComputerNameFromBuffer, EndsAtTheFirstNul) {
  std::array<char, 16> buffer{};
  std::memcpy(buffer.data(), "BENCH-PC", 8);
  EXPECT_EQ(computer_name_from_buffer(buffer), "BENCH-PC");
  EXPECT_EQ(computer_name_from_buffer(std::array<char, 16>{}), "");
}

// The sampler on this machine: the performance counter and GetSystemTimes.
TEST(CpuSamplerOnWindows, FirstSampleIsTheBaselineAndTheSecondAValue) {
  CpuUtilizationMonitor monitor;
  const double start = monitor.clock();
  monitor.sample_cpu(true);
  EXPECT_FALSE(monitor.awaiting_baseline);  // GetSystemTimes answered
  EXPECT_EQ(monitor.ring_count, 0);
  EXPECT_GT(monitor.prev_kernel_time, monitor.prev_idle_time);  // kernel time includes idle time
  EXPECT_GT(monitor.prev_user_time, 0u);

  monitor.sample_cpu(true);  // too soon: nothing taken
  EXPECT_EQ(monitor.ring_count, 0);

  // Keep one processor busy until the next sample is due.
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop) {
    }
  });
  while (monitor.clock() - start < 0.6) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  monitor.sample_cpu(true);
  stop = true;
  busy.join();
  ASSERT_EQ(monitor.ring_count, 1);
  EXPECT_EQ(monitor.percent_count, 1);
  EXPECT_GT(monitor.percent_sum, 0.0);
  EXPECT_LE(monitor.percent_sum, 100.0);
  EXPECT_FLOAT_EQ(monitor.ring_values[0], static_cast<float>(monitor.percent_sum) * 0.15f);

  // The clock counts seconds: half a second of sleep is about half a second.
  const double before = monitor.clock();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double slept = monitor.clock() - before;
  EXPECT_GE(slept, 0.45);
  EXPECT_LT(slept, 5.0);
}

std::string hex(const std::array<uint8_t, 32>& digest) {
  std::string text;
  for (uint8_t byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

TEST(Sha256Digest, MatchesTheStandardTestVectors) {
  const std::string abc = "abc";
  EXPECT_EQ(hex(*sha256_digest(reinterpret_cast<const uint8_t*>(abc.data()), abc.size())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(*sha256_digest(nullptr, 0)),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string million(1000000, 'a');
  EXPECT_EQ(hex(*sha256_digest(reinterpret_cast<const uint8_t*>(million.data()), million.size())),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(LocalCalendarTime, ConvertsBackToTheSameMoment) {
  for (const std::time_t moment : {std::time_t{0}, std::time_t{1765963977}, std::time(nullptr)}) {
    const std::optional<std::tm> local = local_calendar_time(moment);
    ASSERT_TRUE(local.has_value()) << moment;
    std::tm copy = *local;
    EXPECT_EQ(std::mktime(&copy), moment);
  }
}

TEST(IpAddress, AcceptsOnlyLiteralAddresses) {
  EXPECT_TRUE(is_ipv4_address("127.0.0.1"));
  EXPECT_FALSE(is_ipv4_address("127.1"));
  EXPECT_FALSE(is_ipv4_address("256.0.0.1"));
  EXPECT_FALSE(is_ipv4_address("localhost"));
  EXPECT_TRUE(is_ipv6_address("::1"));
  EXPECT_TRUE(is_ipv6_address("2001:db8::8a2e:370:7334"));
  EXPECT_FALSE(is_ipv6_address("1::2::3"));
  EXPECT_FALSE(is_ipv6_address("[::1]"));
}

}  // namespace
}  // namespace tarnwick
