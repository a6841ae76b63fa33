/*
 * Checks how a SystemInfo becomes the rows of the panel: their order, labels, units and blank
 * spacers. One test flattens the rows to strings and compares the whole list, so a missing, extra
 * or moved row fails. The other picks rows by index to check empty and extreme values.
 */
#include "ui/system_info_panel.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarnwick::ui {
namespace {

// The rows as "label=value", spacing rows as "--".
std::vector<std::string> flatten(const std::vector<SystemInfoRow>& rows) {
  std::vector<std::string> out;
  for (const SystemInfoRow& row : rows) {
    // A spacing row's label and value are dropped, so nothing is checked about them.
    out.push_back(row.spacing ? "--" : std::string(row.label) + "=" + row.value);
  }
  return out;
}

TEST(SystemInfoRows, EveryFieldInOrderWithItsUnit) {
  SystemInfo info;
  info.cpu_name = "AMD Ryzen 7 5800X 8-Core Processor";
  info.physical_cores = 8;
  info.logical_threads = 16;
  info.base_clock_ghz = 3.6;
  info.l1_cache = "32 KB";
  info.l2_cache = "512 KB";
  info.l3_cache = "32 MB";
  info.gpu_name = "NVIDIA GeForce RTX 3070";
  info.vram_mb = 8192;
  info.ram_total_mb = 32768;
  info.os_name = "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64";
  info.computer_name = "bench-pc";
  const std::vector<std::string> expected = {
      "CPU=AMD Ryzen 7 5800X 8-Core Processor",
      "Cores=8C / 16T",
      "Freq=3.60 GHz",
      "L1=32 KB",
      "L2=512 KB",
      "L3=32 MB",
      "--",
      "GPU=NVIDIA GeForce RTX 3070",
      "VRAM=8192 MB",
      "RAM=32768 MB",
      "--",
      "OS=Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64",
      "PC=bench-pc",
  };
  EXPECT_EQ(flatten(system_info_rows(info)), expected);
}

TEST(SystemInfoRows, FallbacksAndExtremesShowAsTheyAre) {
  SystemInfo info;  // what a probe that found nothing leaves
  info.logical_threads = 16;
  // The percent signs would be lost or misread if the name were ever used as a format string.
  info.cpu_name = "100% Fake CPU %s %n";
  info.vram_mb = UINT64_MAX;
  const std::vector<SystemInfoRow> rows = system_info_rows(info);
  EXPECT_EQ(rows[0].value, "100% Fake CPU %s %n");
  EXPECT_EQ(rows[1].value, "0C / 16T");
  EXPECT_EQ(rows[2].value, "0.00 GHz");
  // Spacing rows count in the index: the first one is row 6, so the GPU is row 7, VRAM 8 and RAM
  // 9.
  EXPECT_EQ(rows[7].value, "");
  EXPECT_EQ(rows[8].value, "18446744073709551615 MB");
  EXPECT_EQ(rows[9].value, "0 MB");
}

}  // namespace
}  // namespace tarnwick::ui
