/*
 * Judges whether power settings held the processors back, and names Windows power plans and modes
 * by their GUIDs. windows_power_settings turns raw Windows answers into settings, with GUIDs in
 * lower case because every comparison here is exact against lower-case text. judge_power_settings
 * then collects reasons for lost speed and, on Windows only, the answers that are unknown. Each
 * finding pairs a full sentence with a short label.
 */
#include "sys/power_settings.h"

#include <algorithm>
#include <cctype>

namespace tarnwick {

namespace {

constexpr const char* kPowerSaverScheme = "a1841308-3541-4fab-bc81-f71556f20b4a";
constexpr const char* kBestEfficiencyOverlay = "961cc777-2547-4f9d-8174-7d86181b8a7a";

void add(std::vector<PowerFinding>& findings, PowerFinding finding) {
  // Processors often have one policy each with the same settings: eight policies with equal
  // governor and driver give one reason, not eight. The first occurrence fixes the order.
  if (std::find(findings.begin(), findings.end(), finding) == findings.end()) {
    findings.push_back(std::move(finding));
  }
}

// Whether the powersave governor pins the lowest clock under `driver`: the drivers that run
// the generic governors, where powersave asks for the minimum and gets it.
bool powersave_pins(const std::string& driver, const PowerSettings& settings) {
  if (driver == "acpi-cpufreq" || driver == "cppc_cpufreq" || driver == "intel_cpufreq") {
    return true;
  }
  // In guided mode the firmware picks between the governor's minimum and the maximum; without
  // a status file the driver predates its other modes and is passive.
  if (driver == "amd-pstate") {
    // Any other status, such as active or guided, means powersave does not pin the clock.
    return settings.amd_pstate_status.empty() || settings.amd_pstate_status == "passive";
  }
  // A driver not named above gives no finding, rather than a guess.
  return false;
}

// Whether `driver` runs in active mode, where the hardware picks the clock from the
// energy-performance preference and "powersave" is no pinned clock.
bool preference_decides(const std::string& driver, const PowerSettings& settings) {
  if (driver == "intel_pstate") {
    // A missing status counts as active here, whereas powersave_pins takes it as passive for
    // amd-pstate.
    return settings.intel_pstate_status.empty() || settings.intel_pstate_status == "active";
  }
  if (driver == "amd-pstate-epp") {
    return settings.amd_pstate_status.empty() || settings.amd_pstate_status == "active";
  }
  return false;
}

}  // namespace

PowerFindings judge_power_settings(const PowerSettings& settings) {
  PowerFindings findings;
  for (const CpufreqPolicy& policy : settings.cpufreq) {
    // The two driver checks accept different drivers, so one policy adds at most one reason.
    if (policy.governor == "powersave" && powersave_pins(policy.driver, settings)) {
      add(findings.reasons, {"the powersave governor holds the processors at their lowest clock (" +
                                 policy.driver + ")",
                             "powersave governor"});
    }
    // The governor is not consulted here: intel_pstate in active mode with "powersave" and the
    // preference "balance_performance" gives no reason.
    if (preference_decides(policy.driver, settings) &&
        (policy.energy_preference == "power" || policy.energy_preference == "balance_power")) {
      add(findings.reasons, {"the energy-performance preference " + policy.energy_preference +
                                 " trades the processors' speed for power (" + policy.driver + ")",
                             "energy preference " + policy.energy_preference});
    }
  }
  if (settings.platform_profile == "low-power" || settings.platform_profile == "quiet") {
    add(findings.reasons,
        {"the platform profile " + settings.platform_profile + " caps the processor's power",
         "platform profile " + settings.platform_profile});
  }
  if (settings.power_scheme == kPowerSaverScheme) {
    add(findings.reasons,
        {"the Power saver plan holds the processors below their speed", "Power saver plan"});
  }
  if (settings.power_overlay == kBestEfficiencyOverlay) {
    add(findings.reasons, {"the power mode Best power efficiency holds the processors below "
                           "their speed",
                           "Best power efficiency mode"});
  }
  if (settings.energy_saver == true) {
    add(findings.reasons,
        {"energy saver was on, which lowers the processors' speed", "energy saver on"});
  }
  if (settings.on_battery == true) {
    add(findings.reasons,
        {"the machine ran on battery, on which many lower their processors' power", "on battery"});
  }
  // The plan, mode and power source are answers expected from Windows, so their absence is
  // reported only there.
  if (settings.windows) {
    if (!settings.power_scheme) {
      add(findings.unknown,
          {"the power plan is unknown: Windows did not say", "power plan unknown"});
    }
    if (!settings.power_overlay) {
      add(findings.unknown,
          {"the power mode is unknown: Windows did not say", "power mode unknown"});
    }
    // Tests whether an answer exists, not whether it is false: a machine known to be on mains
    // holds false and is not reported.
    if (!settings.on_battery) {
      add(findings.unknown,
          {"the power source is unknown: Windows did not say", "power source unknown"});
    }
  }
  return findings;
}

// Expects the GUID in lower case, as windows_power_settings stores it. An unlisted plan, such as a
// custom one, gives nullopt.
std::optional<std::string> power_scheme_name(const std::string& guid) {
  if (guid == kPowerSaverScheme) return "Power saver";
  if (guid == "381b4222-f694-41f0-9685-ff5bb260df2e") return "Balanced";
  if (guid == "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c") return "High performance";
  if (guid == "e9a42b02-d5df-448d-aa00-03f14749eb61") return "Ultimate Performance";
  return std::nullopt;
}

std::optional<std::string> power_overlay_name(const std::string& guid) {
  if (guid == kBestEfficiencyOverlay) return "Best power efficiency";
  if (guid == "00000000-0000-0000-0000-000000000000") return "Balanced";
  if (guid == "ded574b5-45a0-4f42-8737-46345c09c238") return "Best performance";
  return std::nullopt;
}

PowerSettings windows_power_settings(std::optional<std::string> scheme,
                                     std::optional<std::string> overlay,
                                     std::optional<WindowsPowerStatus> status,
                                     std::optional<ProcessThrottling> throttling) {
  // A missing text stays missing, so it can still be reported as unknown. The character goes
  // through unsigned char because tolower is undefined for negative values other than EOF.
  const auto lower = [](std::optional<std::string> text) {
    if (text)
      std::transform(text->begin(), text->end(), text->begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  PowerSettings settings;
  settings.windows = true;
  settings.power_scheme = lower(std::move(scheme));
  settings.power_overlay = lower(std::move(overlay));
  settings.throttling = throttling;
  // Without a status, energy_saver and on_battery keep their defaults.
  if (status) {
    settings.energy_saver = status->system_status_flag == 1;
    // The line status decides when it is 0 or 1; the battery flag is asked only otherwise. A line
    // status of 255 with battery flag 128 gives false, while 255 with another flag leaves
    // on_battery unset, which judge_power_settings reports as an unknown power source.
    if (status->ac_line_status == 1) {
      settings.on_battery = false;
    } else if (status->ac_line_status == 0) {
      settings.on_battery = true;
    } else if (status->battery_flag == 128) {
      settings.on_battery = false;  // no system battery: on mains, whatever the line says
    }
  }
  return settings;
}

}  // namespace tarnwick
