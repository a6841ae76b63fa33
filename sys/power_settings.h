// The power settings that hold a processor below its best, read at the start and the end of a
// run and weighed by its verdict: on Linux the cpufreq governor and energy-performance
// preference, the firmware's platform profile and the power source; on Windows the power plan,
// its power-mode overlay, energy saver, the power source and the process's power throttling.
// The rules are plain functions of the values read, so tests give any machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One cpufreq policy (Linux): its driver, governor and, for drivers that have one, the
// energy-performance preference.
struct CpufreqPolicy {
  std::string driver;             // scaling_driver: "intel_pstate", "acpi-cpufreq", ...
  std::string governor;           // scaling_governor: "powersave", "performance", ...
  std::string energy_preference;  // energy_performance_preference; empty when it has none

  bool operator==(const CpufreqPolicy&) const = default;
};

// A process's power-throttling policies (Windows' PROCESS_POWER_THROTTLING_STATE).
struct ProcessThrottling {
  uint32_t control_mask = 0;  // the policies the process has taken over from the system
  uint32_t state_mask = 0;    // of those, the ones turned on

  // Execution-speed throttling turned on (EcoQoS), as Task Manager's Efficiency mode sets it.
  bool efficiency_mode() const { return (control_mask & state_mask & 1u) != 0; }
};

// GetSystemPowerStatus's answer, the members the rules read.
struct WindowsPowerStatus {
  uint8_t ac_line_status = 255;    // 0 offline (on battery), 1 online, 255 unknown
  uint8_t battery_flag = 255;      // 128: no system battery; 255: unknown
  uint8_t system_status_flag = 0;  // 1: battery (energy) saver on
};

struct PowerSettings {
  // Linux.
  std::vector<CpufreqPolicy> cpufreq;  // one per policy, in policy order; empty without cpufreq
  std::string intel_pstate_status;     // "active", "passive" or "off"; empty when absent
  std::string amd_pstate_status;       // "active", "passive" or "guided"; empty when absent
  std::string platform_profile;        // "low-power", "quiet", "balanced", ...; empty when none
  // Windows: asked only there; each nullopt where Windows cannot answer.
  bool windows = false;
  std::optional<std::string> power_scheme;      // the active power plan's GUID, lower case
  std::optional<std::string> power_overlay;     // the effective power-mode overlay's GUID
  std::optional<bool> energy_saver;             // battery (energy) saver on
  std::optional<ProcessThrottling> throttling;  // the process's, as found
  // Both: nullopt where nothing says (a desktop without a battery on Linux, unknown on Windows).
  std::optional<bool> on_battery;
};

// One thing the settings say about a run: a sentence, and a short form for a narrow line.
struct PowerFinding {
  std::string text;        // "the powersave governor holds the processors at their lowest clock"
  std::string short_text;  // "powersave governor"

  bool operator==(const PowerFinding&) const = default;
};

struct PowerFindings {
  std::vector<PowerFinding> reasons;  // settings that hold the processor below its best
  std::vector<PowerFinding> unknown;  // what Windows could not say ("power plan unknown")
};

// The findings of one reading. Linux: the powersave governor only under drivers where it pins
// the lowest clock (acpi-cpufreq, cppc_cpufreq, intel_pstate in passive mode as intel_cpufreq,
// amd-pstate in passive mode); under intel_pstate or amd-pstate-epp in active mode, an
// energy-performance preference of "power" or "balance_power"; a platform profile of
// "low-power" or "quiet"; running on battery. Windows: the Power saver plan, the Best power
// efficiency mode, energy saver, running on battery. Each finding once, however many policies
// show it.
PowerFindings judge_power_settings(const PowerSettings& settings);

// The names Windows gives the power plans and modes it ships: "Power saver", "Balanced",
// "High performance", "Ultimate Performance"; "Best power efficiency", "Balanced", "Best
// performance"; nullopt for any other GUID (a plan of the maker's or the user's own).
std::optional<std::string> power_scheme_name(const std::string& guid);
std::optional<std::string> power_overlay_name(const std::string& guid);

// The settings as Windows answers them: the plan, the overlay (nullopt: unknown), the power
// status (nullopt: GetSystemPowerStatus failed) and the process's throttling (nullopt: unknown).
PowerSettings windows_power_settings(std::optional<std::string> scheme,
                                     std::optional<std::string> overlay,
                                     std::optional<WindowsPowerStatus> status,
                                     std::optional<ProcessThrottling> throttling);

// This machine's settings now. Linux reads sysfs under `root` (tests give fixture trees):
// cpufreq's policies, intel_pstate's and amd_pstate's status, the ACPI platform profile and
// the power supplies. Windows asks PowerGetActiveScheme, PowerGetEffectiveOverlayScheme
// (resolved at run time: older systems and Wine lack it), GetSystemPowerStatus and the process's
// throttling state, and ignores `root`.
PowerSettings read_power_settings(const std::filesystem::path& root = "/");

// The process's power-throttling state (GetProcessInformation, resolved at run time); nullopt
// where the system cannot tell (before Windows 11, under Wine, and on Linux, which has none).
std::optional<ProcessThrottling> read_process_throttling();

}  // namespace tarnwick
