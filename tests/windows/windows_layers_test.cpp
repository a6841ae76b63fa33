// The Windows layers of the core: what the probe and the sampler make of made-up answers of
// Windows' queries, the sampler on this machine, and the system's SHA-256, local time and
// address parser.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/platform.h"
#include "bench/run_quality.h"
#include "bench/thread_pool.h"
#include "bench/workload.h"
#include "net/ip_address.h"
#include "sys/cpu_utilization_monitor.h"
#include "sys/logical_processors.h"
#include "sys/power_settings.h"
#include "sys/processor_topology.h"
#include "sys/run_power.h"
#include "sys/system_info.h"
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

TEST(CacheText, NotAvailableForNothingElseTheSizeRoundedDown) {
  EXPECT_EQ(cache_text(16u << 20), "16 MB");
  EXPECT_EQ(cache_text(1310720), "1 MB");
  EXPECT_EQ(cache_text(48 << 10), "48 KB");
  EXPECT_EQ(cache_text(0), "N/A");
}

// The real GetLogicalProcessorInformationEx against what the build machine's own system reports
// for itself (TARNWICK_HOST_LOGICAL, TARNWICK_HOST_CORES, from CMake on Linux): the same
// processors, whatever the winpthreads count makes of the affinity mask.
TEST(ProcessorTopologyOnWindows, AgreesWithTheHostSystem) {
  const std::optional<ProcessorTopology> topology = system_processor_topology();
  ASSERT_TRUE(topology);
  const char* logical = std::getenv("TARNWICK_HOST_LOGICAL");
  const char* cores = std::getenv("TARNWICK_HOST_CORES");
  ASSERT_TRUE(logical != nullptr && cores != nullptr) << "run by ctest, which sets both";
  std::printf(
      "GetLogicalProcessorInformationEx: %zu groups, %u logical processors, %zu cores; "
      "host: %s logical, %s cores\n",
      topology->groups.size(), logical_processors(*topology), topology->cores.size(), logical,
      cores);
  EXPECT_EQ(logical_processors(*topology), static_cast<unsigned>(std::atoi(logical)));
  EXPECT_EQ(topology->cores.size(), static_cast<size_t>(std::atoi(cores)));
  EXPECT_EQ(processor_counts().machine, logical_processors(*topology));
  EXPECT_EQ(processor_counts().usable, logical_processors(*topology)) << "no affinity limit";
  EXPECT_EQ(&processor_counts(), &processor_counts()) << "read once";
  EXPECT_EQ(multi_core_threads(), std::atoi(logical));
  EXPECT_EQ(probe_system_info().logical_threads, std::atoi(logical));
  EXPECT_EQ(probe_system_info().physical_cores, std::atoi(cores));
}

// The real power calls, made and given back as a run makes them, with their answers reported;
// what the process's throttling was before the run is what it is after (here a user's
// Efficiency mode), and the thread's execution state goes back to what it was.
TEST(RunPowerOnWindows, TheRealCallsAreMadeAndWhatWasThereBeforeIsRestored) {
  // Efficiency mode, as Task Manager sets it: execution-speed throttling taken over and on.
  PROCESS_POWER_THROTTLING_STATE user{};
  user.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  user.ControlMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED;
  user.StateMask = PROCESS_POWER_THROTTLING_EXECUTION_SPEED;
  const bool user_set =
      SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &user, sizeof user) != 0;
  const std::optional<ProcessThrottling> before = read_process_throttling();
  // A request of the thread's own before the run: the state the hold must put back.
  const EXECUTION_STATE found = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;
  ASSERT_NE(SetThreadExecutionState(found), 0u);
  std::optional<std::vector<PowerAnswer>> answers;
  EXECUTION_STATE held = 0;
  std::optional<ProcessThrottling> during;
  {
    const RunPowerHold hold(system_power_requests(PowerScope::machine_and_display));
    answers = hold.answers();
    during = read_process_throttling();
    // While it holds, the thread's state is continuous, system- and display-required.
    held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
  }
  const std::optional<ProcessThrottling> after = read_process_throttling();
  std::printf("user's Efficiency mode set: %s; throttling readable: %s\n", user_set ? "yes" : "no",
              before ? "yes" : "no (GetProcessInformation missing or refused)");
  ASSERT_EQ(answers->size(), 3u);
  for (const PowerAnswer& answer : *answers) {
    std::printf("%s: %s %s\n", answer.request.c_str(), power_state_name(answer.state),
                answer.detail.c_str());
  }
  EXPECT_EQ((*answers)[0].request, "full speed");
  EXPECT_EQ((*answers)[1].request, "sleep");
  EXPECT_EQ((*answers)[2].request, "display");
  EXPECT_TRUE((*answers)[1].held());
  EXPECT_TRUE((*answers)[2].held());
  EXPECT_EQ(held,
            static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED));
  // Given back: the state left behind is the one found.
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), found);
  // Wine refuses SetProcessInformation(ProcessPowerThrottling) (ERROR_INVALID_FUNCTION) and has
  // no GetProcessInformation for it: there the request is answered "refused" and the state
  // cannot be read back, so only the answers are checked; on Windows the user's setting must
  // come back exactly.
  if (before && (*answers)[0].held()) {
    EXPECT_TRUE(before->efficiency_mode() == user_set);
    ASSERT_TRUE(during);
    EXPECT_FALSE(during->efficiency_mode()) << "out of Efficiency mode for the run";
    ASSERT_TRUE(after);
    EXPECT_EQ(after->control_mask, before->control_mask) << "the user's setting is back";
    EXPECT_EQ(after->state_mask, before->state_mask);
  }
}

// Where each worker ran, read back with GetThreadGroupAffinity: on this machine's one group,
// every worker placed; and a two-group topology, given through the pool's groups, whose second
// group this system refuses, which the run's verdict then says.
TEST(WorkerPlacementOnWindows, ReadBackOnTheOneGroupAndARefusedGroupJudged) {
  const ProcessorCounts& counts = processor_counts();
  ASSERT_FALSE(counts.groups.empty());
  {
    ThreadPool pool(2, {}, counts.groups);
    pool.shutdown();
    const std::vector<WorkerPlacement> placements = pool.placements();
    ASSERT_EQ(placements.size(), 2u);
    for (const WorkerPlacement& placement : placements) {
      EXPECT_FALSE(placement.refused);
      EXPECT_EQ(placement.group, 0);
      ASSERT_EQ(placement.mask.size(), 1u);
      EXPECT_NE(placement.mask[0] & counts.groups[0].mask, 0u);
    }
    RunRecording recording;
    recording.threads = 2;
    recording.placement = placements;
    const RunQuality quality = judge_run(recording, {}, std::nullopt);
    EXPECT_EQ(quality.placement_groups, std::vector<int32_t>{0});
    EXPECT_EQ(quality.placement_refused, 0);
  }
  // Two groups of one processor each: worker 0 to group 0, worker 1 to group 1, which a machine
  // of one group does not have.
  const std::vector<ProcessorGroup> two_groups = {{1, 0x1}, {1, 0x1}};
  ThreadPool pool(2, {}, two_groups);
  pool.shutdown();
  const std::vector<WorkerPlacement> placements = pool.placements();
  ASSERT_EQ(placements.size(), 2u);
  EXPECT_FALSE(placements[0].refused);
  EXPECT_EQ(placements[0].mask, std::vector<uint64_t>{0x1}) << "placed on processor 0";
  EXPECT_TRUE(placements[1].refused);
  RunRecording recording;
  recording.threads = 2;
  recording.placement = placements;
  const RunQuality quality = judge_run(recording, {}, std::nullopt);
  EXPECT_EQ(quality.placement_refused, 1);
  EXPECT_FALSE(quality.clean);
  EXPECT_NE(format_quality_line(quality).find("refused to place 1 of 2 workers"), std::string::npos)
      << format_quality_line(quality);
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

TEST(ComputerNameFromBuffer, EndsAtTheFirstNulAndHoldsTheLongestUtf8Name) {
  const std::string longest =
      "\u8a08\u7b97\u6a5f\u8a08\u7b97\u6a5f\u8a08\u7b97\u6a5f\u8a08\u7b97"
      "\u6a5f\u8a08\u7b97\u6a5f";  // 15 characters of 3 bytes
  for (const std::string& name : {std::string("BENCH-PC"), std::string("RÖSTI-PC"), longest}) {
    std::array<char, kComputerNameBytes> buffer{};
    ASSERT_LT(name.size(), buffer.size()) << name;
    std::memcpy(buffer.data(), name.data(), name.size());
    EXPECT_EQ(computer_name_from_buffer(buffer), name);
  }
  EXPECT_EQ(computer_name_from_buffer({}), "");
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

// CTest runs this program with TZ=IST-5:30, five and a half hours ahead of UTC all year (read
// the same way by the C runtime and by Wine's time zone), so local time and UTC differ.
TEST(LocalCalendarTime, IsTheTimeOfTheZoneNotUtc) {
  const std::optional<std::tm> local = local_calendar_time(1765963977);  // 09:32:57 UTC
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->tm_year, 125);
  EXPECT_EQ(local->tm_mon, 11);
  EXPECT_EQ(local->tm_mday, 17);
  EXPECT_EQ(local->tm_hour, 15);
  EXPECT_EQ(local->tm_min, 2);
  EXPECT_EQ(local->tm_sec, 57);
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
