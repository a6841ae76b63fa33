#include "sys/system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(TARNWICK_TEST_DATA_DIR) / "fixtures";

// The probe pointed at a fixture tree, with the calls that have no file behind them fixed.
ProbeSources fixture_sources(const std::string& machine, std::optional<std::string> brand,
                             unsigned threads, std::string host = "bench-pc") {
  ProbeSources sources;
  sources.root = kFixtures / machine;
  sources.cpu_brand = [brand] { return brand; };
  sources.hardware_concurrency = [threads] { return threads; };
  sources.kernel_release = [] { return std::string("6.1.0-18-amd64"); };
  sources.host_name = [host] { return host; };
  sources.cpuid = [](uint32_t, uint32_t) { return std::optional<CpuidRegisters>(); };  // no CPUID
  return sources;
}

// The CPUID answers of an AMD virtual machine without a deterministic cache leaf (leaf 4 is
// zeros, 0x8000001D is not announced): only 0x80000005 and 0x80000006 describe the caches.
std::optional<CpuidRegisters> virtual_machine_cpuid(uint32_t leaf, uint32_t) {
  switch (leaf) {
    case 0:
      return CpuidRegisters{0xD, 0, 0, 0};
    case 0x80000000u:
      return CpuidRegisters{0x80000021u, 0, 0, 0};
    case 0x80000001u:
      return CpuidRegisters{0x00B00F21, 0x40000000, 0x440001F1, 0x25D3FBFF};
    case 0x80000005u:
      return CpuidRegisters{0xFF60FF40, 0xFF60FF40, 0x300C0140, 0x20080140};
    case 0x80000006u:
      return CpuidRegisters{0x40802040, 0x60804040, 0x04006140, 0x0FE09140};
    default:
      return CpuidRegisters{};
  }
}

void expect_same(const SystemInfo& actual, const SystemInfo& expected) {
  EXPECT_EQ(actual.cpu_name, expected.cpu_name);
  EXPECT_EQ(actual.physical_cores, expected.physical_cores);
  EXPECT_EQ(actual.logical_threads, expected.logical_threads);
  EXPECT_DOUBLE_EQ(actual.base_clock_ghz, expected.base_clock_ghz);
  EXPECT_EQ(actual.l1_cache, expected.l1_cache);
  EXPECT_EQ(actual.l2_cache, expected.l2_cache);
  EXPECT_EQ(actual.l3_cache, expected.l3_cache);
  EXPECT_EQ(actual.gpu_name, expected.gpu_name);
  EXPECT_EQ(actual.vram_mb, expected.vram_mb);
  EXPECT_EQ(actual.ram_total_mb, expected.ram_total_mb);
  EXPECT_EQ(actual.os_name, expected.os_name);
  EXPECT_EQ(actual.computer_name, expected.computer_name);
}

// A machine of the fixture tree, the probe's answers that have no file behind them, and what
// the probe makes of it all.
struct FixtureMachine {
  const char* test_name;
  const char* machine;  // folder under fixtures/
  std::optional<std::string> cpuid_brand;
  unsigned threads;  // what the platform reports as hardware concurrency
  const char* host;
  SystemInfo expected;
};

const FixtureMachine kFixtureMachines[] = {
    {"IntelDesktopUsesBaseFrequencyAndCpuidBrand",
     "intel_desktop",
     "       12th Gen Intel(R) Core(TM) i3-12100",
     8,
     "bench-pc",
     {.cpu_name = "12th Gen Intel(R) Core(TM) i3-12100",
      .physical_cores = 4,  // four cores, two threads each; offline cpu8 skipped
      .logical_threads = 8,
      .base_clock_ghz = 3300 * 0.001,  // base_frequency, not the 4.3 GHz turbo
      .l1_cache = "48 KB",
      .l2_cache = "1 MB",  // 1280K
      .l3_cache = "12 MB",
      .gpu_name = "",  // probe_gpu fills it
      .vram_mb = 0,
      .ram_total_mb = 32000,
      .os_name = "Ubuntu 22.04 (Build 6.1.0-18-amd64)",
      .computer_name = "bench-pc"}},
    {"AmdDesktopUsesCppcNominalClockAndKeepsTrailingBrandSpaces",
     "amd_amdgpu",
     "AMD Ryzen 7 7700X 8-Core Processor  ",
     4,
     "bench-pc",
     {.cpu_name = "AMD Ryzen 7 7700X 8-Core Processor  ",
      .physical_cores = 2,
      .logical_threads = 4,
      .base_clock_ghz = 4500 * 0.001,  // nominal_freq, not cpuinfo_max_freq
      .l1_cache = "32 KB",
      .l2_cache = "1 MB",
      .l3_cache = "32 MB",
      .gpu_name = "",  // probe_gpu fills it
      .vram_mb = 0,
      .ram_total_mb = 64000,
      .os_name = "Fedora Linux 39 (Build 6.1.0-18-amd64)",
      .computer_name = "bench-pc"}},
    {"VirtualMachineFallsBackToCpuinfoClockAndHasNoCaches",
     "vm_no_cpufreq",
     "   Intel Xeon Processor (Icelake)  ",
     2,
     "ci-runner-17.internal.example",
     {.cpu_name = "Intel Xeon Processor (Icelake)  ",
      .physical_cores = 2,  // two sockets, both with core 0
      .logical_threads = 2,
      .base_clock_ghz = 2446 * 0.001,  // "cpu MHz" 2445.612 rounded
      .l1_cache = "N/A",
      .l2_cache = "N/A",
      .l3_cache = "N/A",
      .gpu_name = "",  // probe_gpu fills it
      .vram_mb = 0,
      .ram_total_mb = 3921,
      // only /usr/lib/os-release, without a version: the build follows directly
      .os_name = "Debian GNU/Linux (Build 6.1.0-18-amd64)",
      .computer_name = "ci-runner-17"}},
    {"ArmBoardWithoutCpuidNamesTheCoreFromCpuinfo",
     "arm_board",
     std::nullopt,
     4,
     "raspberrypi-kitchen-shelf",
     {.cpu_name = "ARM Cortex-A72",
      .physical_cores = 4,
      .logical_threads = 4,
      .base_clock_ghz = 1800 * 0.001,  // cpuinfo_max_freq
      .l1_cache = "32 KB",
      .l2_cache = "1 MB",
      .l3_cache = "N/A",
      .gpu_name = "",  // probe_gpu fills it
      .vram_mb = 0,
      .ram_total_mb = 7812,
      .os_name = "Debian GNU/Linux 12 (Build 6.1.0-18-amd64)",
      .computer_name = "raspberrypi-kit"}},  // 15 characters
    {"UnreadableMachineLeavesEveryFallback",
     "no_such_machine",
     std::nullopt,
     0,
     "",
     {.cpu_name = "",
      .physical_cores = 0,
      .logical_threads = 0,
      .base_clock_ghz = 0.0,
      .l1_cache = "N/A",
      .l2_cache = "N/A",
      .l3_cache = "N/A",
      .gpu_name = "",  // probe_gpu fills it
      .vram_mb = 0,
      .ram_total_mb = 0,
      .os_name = "",  // no os-release: the OS is unknown, build or not
      .computer_name = ""}},
};

void PrintTo(const FixtureMachine& machine, std::ostream* out) {
  *out << machine.machine;
}

class ProbeFixtureMachine : public ::testing::TestWithParam<FixtureMachine> {};

TEST_P(ProbeFixtureMachine, GivesTheExpectedDescription) {
  const FixtureMachine& m = GetParam();
  expect_same(probe_system_info(fixture_sources(m.machine, m.cpuid_brand, m.threads, m.host)),
              m.expected);
}

INSTANTIATE_TEST_SUITE_P(ProbeSystemInfo, ProbeFixtureMachine,
                         ::testing::ValuesIn(kFixtureMachines),
                         [](const ::testing::TestParamInfo<FixtureMachine>& info) {
                           return std::string(info.param.test_name);
                         });

TEST(ProbeSystemInfo, CachesComeFromCpuidOnlyWhereSysfsListsNone) {
  ProbeSources vm = fixture_sources("vm_no_cpufreq", "AMD EPYC", 2);
  vm.cpuid = virtual_machine_cpuid;
  const SystemInfo vm_info = probe_system_info(vm);
  EXPECT_EQ(vm_info.l1_cache, "48 KB");
  EXPECT_EQ(vm_info.l2_cache, "1 MB");
  EXPECT_EQ(vm_info.l3_cache, "N/A");  // the field defers to a leaf that does not answer

  ProbeSources desktop = fixture_sources("intel_desktop", "12th Gen Intel(R) Core(TM) i3-12100", 8);
  desktop.cpuid = virtual_machine_cpuid;
  const SystemInfo desktop_info = probe_system_info(desktop);
  EXPECT_EQ(desktop_info.l1_cache, "48 KB");
  EXPECT_EQ(desktop_info.l2_cache, "1 MB");  // sysfs's 1280K, not CPUID's 1024 KiB
  EXPECT_EQ(desktop_info.l3_cache, "12 MB");
}

TEST(ProbeSystemInfo, EmptyCpuidBrandFallsBackToCpuinfo) {
  const SystemInfo info = probe_system_info(fixture_sources("vm_no_cpufreq", "", 2));
  EXPECT_EQ(info.cpu_name, "Intel Xeon Processor (Icelake)");
}

// Scratch trees hold the cases no checked-in machine shows.
TEST(ProbeSystemInfo, BoardWithUnknownCoresIsNamedByItsDeviceTreeModel) {
  test_support::TempFolder tree;
  tree.write("proc/cpuinfo", "processor\t: 0\nCPU implementer\t: 0x51\nCPU part\t: 0x805\n");
  tree.write("sys/firmware/devicetree/base/model", std::string("Example Board Rev 2\0", 20));
  ProbeSources sources = fixture_sources("", std::nullopt, 1);
  sources.root = tree.path();
  EXPECT_EQ(probe_system_info(sources).cpu_name, "Example Board Rev 2");
}

TEST(ProbeSystemInfo, LastCacheOfALevelWinsAndLevelOneInstructionIsIgnored) {
  test_support::TempFolder tree;
  const auto cache = [&](int index, const char* level, const char* type, const char* size) {
    const std::string dir = "sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index);
    tree.write(dir + "/level", level);
    tree.write(dir + "/type", type);
    tree.write(dir + "/size", size);
  };
  // Written out of order and past index9, so a name sort would put index10 before index2.
  cache(10, "3", "Unified\n", "16384K\n");
  cache(0, "1", "Instruction\n", "64K\n");
  cache(1, "1", "Data\n", "48K\n");
  cache(2, "3", "Unified\n", "98304K\n");
  cache(3, "2", "Unified\n", "0K\n");
  ProbeSources sources = fixture_sources("", std::nullopt, 1);
  sources.root = tree.path();
  const SystemInfo info = probe_system_info(sources);
  EXPECT_EQ(info.l1_cache, "48 KB");
  EXPECT_EQ(info.l2_cache, "N/A");  // a size of 0 is not shown
  EXPECT_EQ(info.l3_cache, "16 MB");
}

// This machine against what the kernel lists in its own words.
TEST(ProbeSystemInfo, ThisMachineMatchesTheKernelsProcessorList) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  ASSERT_TRUE(cpuinfo) << "no /proc/cpuinfo";
  int32_t listed = 0;  // one "processor : N" line per online logical processor
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("processor", 0) == 0 && line.find(':') != std::string::npos) ++listed;
  }
  ASSERT_GT(listed, 0);
  const SystemInfo info = probe_system_info();
  EXPECT_EQ(info.logical_threads, listed);
  EXPECT_GE(info.physical_cores, 1);
  EXPECT_LE(info.physical_cores, info.logical_threads);
  EXPECT_GT(info.ram_total_mb, 0u);
  EXPECT_TRUE(info.gpu_name.empty());  // probe_gpu's part
  EXPECT_EQ(info.vram_mb, 0u);
  EXPECT_LE(info.computer_name.size(), 15u);
}

TEST(ListGpuAdapters, ListsCardsInOrderNamedFromPciIdsOrByDriver) {
  const std::vector<GpuAdapter> amd = list_gpu_adapters(kFixtures / "amd_amdgpu");
  ASSERT_EQ(amd.size(), 2u);  // connectors and render nodes are not adapters
  EXPECT_EQ(amd[0].name, "Advanced Micro Devices, Inc. [AMD/ATI] Raphael");
  EXPECT_EQ(amd[0].dedicated_bytes, 536870912u);
  EXPECT_FALSE(amd[0].virtual_display);
  EXPECT_EQ(amd[1].name,
            "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
  EXPECT_EQ(amd[1].dedicated_bytes, 17163091968u);

  const std::vector<GpuAdapter> vm = list_gpu_adapters(kFixtures / "vm_no_cpufreq");
  ASSERT_EQ(vm.size(), 1u);
  EXPECT_EQ(vm[0].name, "bochs-drm");  // not in the PCI ID database
  EXPECT_EQ(vm[0].dedicated_bytes, 0u);
  EXPECT_TRUE(vm[0].virtual_display);

  const std::vector<GpuAdapter> arm = list_gpu_adapters(kFixtures / "arm_board");
  ASSERT_EQ(arm.size(), 2u);
  EXPECT_EQ(arm[0].name, "vc4-drm");  // a platform device has no PCI ids
  EXPECT_FALSE(arm[0].virtual_display);

  // The firmware framebuffer the proprietary driver leaves in place as card0.
  const std::vector<GpuAdapter> nvidia = list_gpu_adapters(kFixtures / "nvidia_proprietary");
  ASSERT_EQ(nvidia.size(), 2u);
  EXPECT_EQ(nvidia[0].name, "simple-framebuffer");
  EXPECT_TRUE(nvidia[0].virtual_display);
  EXPECT_EQ(nvidia[1].name, "NVIDIA Corporation AD102 [GeForce RTX 4090]");
  EXPECT_FALSE(nvidia[1].virtual_display);
}

TEST(ProbeGpu, NamesTheAdapterTheRulePicksOnEachMachine) {
  const struct {
    const char* machine;
    const char* gpu_name;
    uint64_t vram_mb;
  } cases[] = {
      // amdgpu reports memory: the discrete card beats the integrated one.
      {"amd_amdgpu",
       "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]", 16368},
      // Drivers that report none: the first real adapter, with 0 MB.
      {"nvidia_nouveau", "NVIDIA Corporation GP104 [GeForce GTX 1080]", 0},
      {"nvidia_proprietary", "NVIDIA Corporation AD102 [GeForce RTX 4090]", 0},  // not simpledrm
      {"intel_laptop", "Intel Corporation Raptor Lake-P [Iris Xe Graphics]", 0},
      {"intel_desktop", "Intel Corporation AlderLake-S GT1", 0},
      {"arm_board", "vc4-drm", 0},
  };
  for (const auto& c : cases) {
    SystemInfo info;
    probe_gpu(info, kFixtures / c.machine);
    EXPECT_EQ(info.gpu_name, c.gpu_name) << c.machine;
    EXPECT_EQ(info.vram_mb, c.vram_mb) << c.machine;
  }
}

TEST(ProbeGpu, LeavesTheRecordUnchangedWithoutAQualifyingAdapter) {
  // Virtual machines with only a virtual display (bochs, virtio-gpu), no adapters at all.
  for (const char* machine : {"vm_no_cpufreq", "vm_virtio_gpu", "no_such_machine"}) {
    SystemInfo info;
    info.gpu_name = "unchanged";
    info.vram_mb = 7;
    probe_gpu(info, kFixtures / machine);
    EXPECT_EQ(info.gpu_name, "unchanged") << machine;
    EXPECT_EQ(info.vram_mb, 7u) << machine;
  }
}

TEST(ProbeGpu, AddsUpTheMemoryOfAnXeCardsTiles) {
  test_support::TempFolder tree;
  tree.write("usr/share/misc/pci.ids",
             "8086  Intel Corporation\n\ta7a0  Iris Xe\n\te20b  Battlemage G21 [Arc B580]\n");
  tree.write("sys/class/drm/card0/device/uevent", "DRIVER=i915\n");
  tree.write("sys/class/drm/card0/device/vendor", "0x8086\n");
  tree.write("sys/class/drm/card0/device/device", "0xa7a0\n");
  tree.write("sys/class/drm/card1/device/uevent", "DRIVER=xe\n");
  tree.write("sys/class/drm/card1/device/vendor", "0x8086\n");
  tree.write("sys/class/drm/card1/device/device", "0xe20b\n");
  tree.write("sys/class/drm/card1/device/tile0/physical_vram_size_bytes", "8589934592\n");
  tree.write("sys/class/drm/card1/device/tile1/physical_vram_size_bytes", "4294967296\n");
  SystemInfo info;
  probe_gpu(info, tree.path());
  EXPECT_EQ(info.gpu_name, "Intel Corporation Battlemage G21 [Arc B580]");
  EXPECT_EQ(info.vram_mb, 12288u);
}

TEST(ProbeGpu, CutsALongNameAt127BytesWithoutSplittingACharacter) {
  test_support::TempFolder tree;
  std::string long_name;
  for (int i = 0; i < 70; ++i) long_name += "\xC3\xA9";  // "é", two bytes each
  tree.write("usr/share/misc/pci.ids", "1002  V\n\t7300  " + long_name + "\n");
  tree.write("sys/class/drm/card0/device/uevent", "DRIVER=amdgpu\n");
  tree.write("sys/class/drm/card0/device/vendor", "0x1002\n");
  tree.write("sys/class/drm/card0/device/device", "0x7300\n");
  tree.write("sys/class/drm/card0/device/mem_info_vram_total", "4294967296\n");
  SystemInfo info;
  probe_gpu(info, tree.path());
  EXPECT_EQ(info.gpu_name, ("V " + long_name).substr(0, 126));  // 127 would split an "é"
  EXPECT_EQ(info.vram_mb, 4096u);
}

}  // namespace
}  // namespace tarnwick
