// The power settings read from recorded sysfs trees (fixtures/power/), and what the verdict
// makes of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sys/power_settings.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

const fs::path kPower = fs::path(TARNWICK_TEST_DATA_DIR) / "fixtures" / "power";

TEST(PowerSettingsLinux, ReadsRecordedTreesAndJudgesThem) {
  struct Case {
    const char* machine;
    std::vector<CpufreqPolicy> cpufreq;
    std::string platform_profile;
    std::optional<bool> on_battery;
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      // intel_pstate active: powersave is no pinned clock, one policy's balance_power is.
      {"intel_balance_power",
       {{"intel_pstate", "powersave", "balance_performance"},
        {"intel_pstate", "powersave", "balance_power"}},
       "",
       false,
       {"energy preference balance_power"}},
      {"acpi_powersave",
       {{"acpi-cpufreq", "powersave", ""}, {"acpi-cpufreq", "powersave", ""}},
       "balanced",
       std::nullopt,
       {"powersave governor"}},
      {"performance",
       {{"amd-pstate-epp", "performance", "performance"},
        {"amd-pstate-epp", "performance", "performance"}},
       "performance",
       false,
       {}},
      // The mouse's charging battery does not count; the machine's discharges.
      {"on_battery",
       {{"intel_pstate", "powersave", "balance_performance"}},
       "",
       true,
       {"on battery"}},
      {"no_cpufreq", {}, "", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const PowerSettings settings = read_power_settings(kPower / c.machine);
    EXPECT_EQ(settings.cpufreq, c.cpufreq) << c.machine;
    EXPECT_EQ(settings.platform_profile, c.platform_profile) << c.machine;
    EXPECT_EQ(settings.on_battery, c.on_battery) << c.machine;
    EXPECT_FALSE(settings.windows) << c.machine;
    std::vector<std::string> reasons;
    for (const PowerFinding& finding : judge_power_settings(settings).reasons) {
      reasons.push_back(finding.short_text);
    }
    EXPECT_EQ(reasons, c.reasons) << c.machine;
  }
  // A root with nothing under it reads as a machine without cpufreq or power supplies.
  const PowerSettings none = read_power_settings(kPower / "missing");
  EXPECT_TRUE(none.cpufreq.empty());
  EXPECT_EQ(none.on_battery, std::nullopt);
}

}  // namespace
}  // namespace tarnwick
