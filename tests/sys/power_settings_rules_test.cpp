// The verdict's power rules over the values a system gives: cpufreq's drivers, governors and
// preferences, the platform profile, and Windows' plan, power mode, power status and throttling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sys/power_settings.h"

namespace tarnwick {
namespace {

// Keeps order and duplicates, so comparing the result with a row's list checks number, order and
// wording at once. Dropping duplicates here would hide a judge that reports the same finding once
// per policy.
std::vector<std::string> short_texts(const std::vector<PowerFinding>& findings) {
  std::vector<std::string> texts;
  for (const PowerFinding& finding : findings) texts.push_back(finding.short_text);
  return texts;
}

// Where powersave pins the lowest clock and where the energy preference decides instead.
TEST(PowerSettingsRules, LinuxGovernorPreferenceAndProfileUnderEachDriver) {
  // Each policy's braces hold driver, governor and energy preference, in that order. The two
  // status strings are the driver modes, empty where the row gives none.
  struct Case {
    const char* what;
    std::vector<CpufreqPolicy> cpufreq;
    std::string intel_status, amd_status, profile;
    std::vector<std::string> reasons;
  };
  // The governor's name alone does not settle the verdict. The amd-pstate passive and guided rows
  // have identical policies and differ only in amd_status, yet passive yields "powersave governor"
  // and guided yields nothing.
  const Case cases[] = {
      {"acpi-cpufreq powersave",
       {{"acpi-cpufreq", "powersave", ""}},
       "",
       "",
       "",
       {"powersave governor"}},
      {"cppc powersave", {{"cppc_cpufreq", "powersave", ""}}, "", "", "", {"powersave governor"}},
      {"intel_pstate passive (intel_cpufreq) powersave",
       {{"intel_cpufreq", "powersave", ""}},
       "passive",
       "",
       "",
       {"powersave governor"}},
      {"amd-pstate passive powersave",
       {{"amd-pstate", "powersave", ""}},
       "",
       "passive",
       "",
       {"powersave governor"}},
      // In guided mode the firmware may go above the governor's minimum.
      {"amd-pstate guided powersave", {{"amd-pstate", "powersave", ""}}, "", "guided", "", {}},
      // Active intel_pstate's powersave is no pinned clock; the preference decides.
      {"intel_pstate active, balance_performance",
       {{"intel_pstate", "powersave", "balance_performance"}},
       "active",
       "",
       "",
       {}},
      {"intel_pstate active, power",
       {{"intel_pstate", "powersave", "power"}},
       "active",
       "",
       "",
       {"energy preference power"}},
      {"amd-pstate-epp active, balance_power",
       {{"amd-pstate-epp", "powersave", "balance_power"}},
       "",
       "active",
       "",
       {"energy preference balance_power"}},
      // A preference left over from active mode says nothing once the governor decides.
      {"acpi-cpufreq performance with a stale preference",
       {{"acpi-cpufreq", "performance", "power"}},
       "",
       "",
       "",
       {}},
      {"the same finding once over many policies",
       {{"acpi-cpufreq", "powersave", ""}, {"acpi-cpufreq", "powersave", ""}},
       "",
       "",
       "",
       {"powersave governor"}},
      {"low-power profile", {}, "", "", "low-power", {"platform profile low-power"}},
      {"quiet profile", {}, "", "", "quiet", {"platform profile quiet"}},
      {"balanced profile", {}, "", "", "balanced", {}},
  };
  for (const Case& c : cases) {
    // A fresh object for each row, so no status or profile carries over from the row before.
    PowerSettings settings;
    settings.cpufreq = c.cpufreq;
    settings.intel_pstate_status = c.intel_status;
    settings.amd_pstate_status = c.amd_status;
    settings.platform_profile = c.profile;
    const PowerFindings findings = judge_power_settings(settings);
    EXPECT_EQ(short_texts(findings.reasons), c.reasons) << c.what;
    // These rows set no power source, and that must not be listed as unknown, unlike a missing
    // power status in the Windows test below.
    EXPECT_TRUE(findings.unknown.empty()) << c.what << ": Linux leaves nothing unknown";
  }
}

// The upper case is deliberate: the lower-case spelling is looked up further down, so together
// they require a comparison that ignores case.
constexpr const char* kPowerSaver =
    "A1841308-3541-4FAB-BC81-F71556F20B4A";  // as Windows may case it
// Serves as plan and as power mode in the rows below, and in neither role does it add a reason or
// an unknown.
constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr const char* kHighPerformance = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
constexpr const char* kBestEfficiency = "961cc777-2547-4f9d-8174-7d86181b8a7a";
constexpr const char* kBestPerformance = "ded574b5-45a0-4f42-8737-46345c09c238";

// Windows' answers as the power calls give them, nullopt where a call is missing or fails.
TEST(PowerSettingsRules, WindowsPlanModePowerStatusAndWhatItCannotSay) {
  // reasons holds settings known to slow the machine, unknown those that could not be read. An
  // unanswered call therefore lands in the second list and never counts as a finding against the
  // machine.
  struct Case {
    const char* what;
    std::optional<std::string> scheme, overlay;
    std::optional<WindowsPowerStatus> status;
    std::vector<std::string> reasons, unknown;
  };
  // The three numbers are line status, battery flag and energy saver flag. Line status 0 means on
  // battery, 1 on mains and 255 unknown.
  const WindowsPowerStatus mains{1, 8, 0};
  const WindowsPowerStatus desktop{255, 128, 0};  // no battery: the line status may be unknown
  // Line status 255 is judged together with the battery flag: with 128, no battery, it raises
  // nothing, but with 8 it gives "power source unknown". The order of expected texts counts too,
  // so "energy saver on" has to come before "on battery".
  const Case cases[] = {
      {"high performance on mains", kHighPerformance, kBestPerformance, mains, {}, {}},
      {"Power saver plan", kPowerSaver, kBalanced, mains, {"Power saver plan"}, {}},
      {"Best power efficiency mode",
       kBalanced,
       kBestEfficiency,
       mains,
       {"Best power efficiency mode"},
       {}},
      {"on battery with energy saver",
       kBalanced,
       kBalanced,
       WindowsPowerStatus{0, 2, 1},
       {"energy saver on", "on battery"},
       {}},
      {"a desktop without a battery", kBalanced, kBalanced, desktop, {}, {}},
      {"laptop, line status unknown",
       kBalanced,
       kBalanced,
       WindowsPowerStatus{255, 8, 0},
       {},
       {"power source unknown"}},
      // Wine and older systems: no PowerGetEffectiveOverlayScheme, no power status.
      {"no overlay call", kBalanced, std::nullopt, mains, {}, {"power mode unknown"}},
      {"nothing answers",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {},
       {"power plan unknown", "power mode unknown", "power source unknown"}},
  };
  for (const Case& c : cases) {
    // The last argument, the throttling answer, is absent in every row, and no row expects an
    // entry for it: its absence is not reported as unknown.
    const PowerSettings settings =
        windows_power_settings(c.scheme, c.overlay, c.status, std::nullopt);
    const PowerFindings findings = judge_power_settings(settings);
    EXPECT_EQ(short_texts(findings.reasons), c.reasons) << c.what;
    EXPECT_EQ(short_texts(findings.unknown), c.unknown) << c.what;
  }
  EXPECT_EQ(power_scheme_name("a1841308-3541-4fab-bc81-f71556f20b4a"), "Power saver");
  EXPECT_EQ(power_scheme_name(kHighPerformance), "High performance");
  // An unrecognised plan has no name, and nullopt lets the caller see that instead of getting a
  // wrong one.
  EXPECT_EQ(power_scheme_name("00000000-1111-2222-3333-444444444444"), std::nullopt);
  EXPECT_EQ(power_overlay_name(kBestEfficiency), "Best power efficiency");
  EXPECT_EQ(power_overlay_name(kBestPerformance), "Best performance");
}

TEST(PowerSettingsRules, EfficiencyModeIsExecutionSpeedThrottlingTurnedOn) {
  struct Case {
    uint32_t control, state;
    bool efficiency;
  };
  // Only bit 0 matters, and it must be set in both control and state. {5, 1} passes because 5
  // contains bit 0, which a test for control == 1 would miss. {4, 4} fails although both values
  // are nonzero, because another bit is set.
  const Case cases[] = {{0, 0, false}, {1, 0, false}, {1, 1, true}, {5, 1, true}, {4, 4, false}};
  for (const Case& c : cases) {
    // The extra parentheses are needed: without them the preprocessor would split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ((ProcessThrottling{c.control, c.state}.efficiency_mode()), c.efficiency)
        << c.control << "/" << c.state;
  }
}

}  // namespace
}  // namespace tarnwick
