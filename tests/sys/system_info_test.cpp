#include "sys/system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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
  return sources;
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

TEST(ProbeSystemInfo, IntelDesktopUsesBaseFrequencyAndCpuidBrand) {
  const SystemInfo info = probe_system_info(
      fixture_sources("intel_desktop", "       12th Gen Intel(R) Core(TM) i3-12100", 8));
  expect_same(info, {.cpu_name = "12th Gen Intel(R) Core(TM) i3-12100",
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
                     .computer_name = "bench-pc"});
}

TEST(ProbeSystemInfo, AmdDesktopUsesCppcNominalClockAndKeepsTrailingBrandSpaces) {
  const SystemInfo info =
      probe_system_info(fixture_sources("amd_amdgpu", "AMD Ryzen 7 7700X 8-Core Processor  ", 4));
  expect_same(info, {.cpu_name = "AMD Ryzen 7 7700X 8-Core Processor  ",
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
                     .computer_name = "bench-pc"});
}

TEST(ProbeSystemInfo, VirtualMachineFallsBackToCpuinfoClockAndHasNoCaches) {
  const SystemInfo info = probe_system_info(fixture_sources(
      "vm_no_cpufreq", "   Intel Xeon Processor (Icelake)  ", 2, "ci-runner-17.internal.example"));
  expect_same(info, {.cpu_name = "Intel Xeon Processor (Icelake)  ",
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
                     .computer_name = "ci-runner-17"});
}

TEST(ProbeSystemInfo, ArmBoardWithoutCpuidNamesTheCoreFromCpuinfo) {
  const SystemInfo info =
      probe_system_info(fixture_sources("arm_board", std::nullopt, 4, "raspberrypi-kitchen-shelf"));
  expect_same(info, {.cpu_name = "ARM Cortex-A72",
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
                     .computer_name = "raspberrypi-kit"});  // 15 characters
}

TEST(ProbeSystemInfo, EmptyCpuidBrandFallsBackToCpuinfo) {
  const SystemInfo info = probe_system_info(fixture_sources("vm_no_cpufreq", "", 2));
  EXPECT_EQ(info.cpu_name, "Intel Xeon Processor (Icelake)");
}

TEST(ProbeSystemInfo, UnreadableMachineLeavesEveryFallback) {
  const SystemInfo info =
      probe_system_info(fixture_sources("no_such_machine", std::nullopt, 0, ""));
  expect_same(info, {.cpu_name = "",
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
                     .computer_name = ""});
}

// A scratch tree for the cases no checked-in machine shows.
class TempTree {
 public:
  TempTree() {
    char pattern[] = "/tmp/tarnwick-sys-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~TempTree() { fs::remove_all(root_); }
  void write(const std::string& path, const std::string& text) const {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << text;
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

TEST(ProbeSystemInfo, BoardWithUnknownCoresIsNamedByItsDeviceTreeModel) {
  TempTree tree;
  tree.write("proc/cpuinfo", "processor\t: 0\nCPU implementer\t: 0x51\nCPU part\t: 0x805\n");
  tree.write("sys/firmware/devicetree/base/model", std::string("Example Board Rev 2\0", 20));
  ProbeSources sources = fixture_sources("", std::nullopt, 1);
  sources.root = tree.root();
  EXPECT_EQ(probe_system_info(sources).cpu_name, "Example Board Rev 2");
}

TEST(ProbeSystemInfo, LastCacheOfALevelWinsAndLevelOneInstructionIsIgnored) {
  TempTree tree;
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
  sources.root = tree.root();
  const SystemInfo info = probe_system_info(sources);
  EXPECT_EQ(info.l1_cache, "48 KB");
  EXPECT_EQ(info.l2_cache, "N/A");  // a size of 0 is not shown
  EXPECT_EQ(info.l3_cache, "16 MB");
}

TEST(ProbeSystemInfo, ThisMachineCountsItsLogicalProcessors) {
  const SystemInfo info = probe_system_info();
  EXPECT_EQ(info.logical_threads, static_cast<int32_t>(std::thread::hardware_concurrency()));
  EXPECT_TRUE(info.gpu_name.empty());
  EXPECT_EQ(info.vram_mb, 0u);
  EXPECT_LE(info.computer_name.size(), 15u);
}

TEST(ListGpuAdapters, ListsCardsInOrderNamedFromPciIdsOrByDriver) {
  const std::vector<GpuAdapter> amd = list_gpu_adapters(kFixtures / "amd_amdgpu");
  ASSERT_EQ(amd.size(), 2u);  // connectors and render nodes are not adapters
  EXPECT_EQ(amd[0].name, "Advanced Micro Devices, Inc. [AMD/ATI] Raphael");
  EXPECT_EQ(amd[0].dedicated_bytes, 536870912u);
  EXPECT_EQ(amd[1].name,
            "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
  EXPECT_EQ(amd[1].dedicated_bytes, 17163091968u);

  const std::vector<GpuAdapter> vm = list_gpu_adapters(kFixtures / "vm_no_cpufreq");
  ASSERT_EQ(vm.size(), 1u);
  EXPECT_EQ(vm[0].name, "bochs-drm");  // not in the PCI ID database
  EXPECT_EQ(vm[0].dedicated_bytes, 0u);

  const std::vector<GpuAdapter> arm = list_gpu_adapters(kFixtures / "arm_board");
  ASSERT_EQ(arm.size(), 2u);
  EXPECT_EQ(arm[0].name, "vc4-drm");  // a platform device has no PCI ids
}

TEST(ProbeGpu, ChoosesTheAdapterWithMostDedicatedMemory) {
  SystemInfo info;
  probe_gpu(info, kFixtures / "amd_amdgpu");
  EXPECT_EQ(info.gpu_name,
            "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
  EXPECT_EQ(info.vram_mb, 16368u);
}

TEST(ProbeGpu, LeavesTheRecordUnchangedWithoutAQualifyingAdapter) {
  // Integrated i915 graphics, a virtual display, an ARM display engine, no adapters at all.
  for (const char* machine : {"intel_desktop", "vm_no_cpufreq", "arm_board", "no_such_machine"}) {
    SystemInfo info;
    info.gpu_name = "unchanged";
    info.vram_mb = 7;
    probe_gpu(info, kFixtures / machine);
    EXPECT_EQ(info.gpu_name, "unchanged") << machine;
    EXPECT_EQ(info.vram_mb, 7u) << machine;
  }
}

TEST(ProbeGpu, CutsALongNameAt127BytesWithoutSplittingACharacter) {
  TempTree tree;
  std::string long_name;
  for (int i = 0; i < 70; ++i) long_name += "\xC3\xA9";  // "é", two bytes each
  tree.write("usr/share/misc/pci.ids", "1002  V\n\t7300  " + long_name + "\n");
  tree.write("sys/class/drm/card0/device/uevent", "DRIVER=amdgpu\n");
  tree.write("sys/class/drm/card0/device/vendor", "0x1002\n");
  tree.write("sys/class/drm/card0/device/device", "0x7300\n");
  tree.write("sys/class/drm/card0/device/mem_info_vram_total", "4294967296\n");
  SystemInfo info;
  probe_gpu(info, tree.root());
  EXPECT_EQ(info.gpu_name, ("V " + long_name).substr(0, 126));  // 127 would split an "é"
  EXPECT_EQ(info.vram_mb, 4096u);
}

}  // namespace
}  // namespace tarnwick
