// The power settings of a Linux machine from sysfs: cpufreq's policies, the pstate drivers'
// modes, the ACPI platform profile and the power supplies.
#include <algorithm>
#include <charconv>
#include <system_error>

#include "sys/file_start_linux.h"
#include "sys/power_settings.h"

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

// A sysfs value without its line end; empty when the file cannot be read.
std::string read_value(const fs::path& path) {
  std::string text = read_whole_text(path).value_or("");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// policy<N> folders in number order.
std::vector<fs::path> policies(const fs::path& folder) {
  std::vector<std::pair<unsigned, fs::path>> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    unsigned number = 0;
    if (!name.starts_with("policy")) continue;
    const auto [last, parsed] = std::from_chars(name.data() + 6, name.data() + name.size(), number);
    if (parsed == std::errc() && last == name.data() + name.size()) {
      found.emplace_back(number, it->path());
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> paths;
  for (auto& entry : found) paths.push_back(std::move(entry.second));
  return paths;
}

// On battery when line power is listed and none of it is online; where no line power is listed
// at all, when a battery of the system (not a mouse's or a headset's) discharges. nullopt when
// no supply says anything.
std::optional<bool> on_battery(const fs::path& supplies) {
  bool line_listed = false, line_online = false, battery_listed = false, discharging = false;
  std::error_code error;
  for (fs::directory_iterator it(supplies, error), end; !error && it != end; it.increment(error)) {
    const fs::path& supply = it->path();
    const std::string type = read_value(supply / "type");
    if (type == "Mains" || type.starts_with("USB")) {
      if (read_value(supply / "scope") == "Device") continue;
      line_listed = true;
      line_online = line_online || read_value(supply / "online") == "1";
    } else if (type == "Battery") {
      if (read_value(supply / "scope") == "Device") continue;
      battery_listed = true;
      discharging = discharging || read_value(supply / "status") == "Discharging";
    }
  }
  if (line_listed) return !line_online;
  if (battery_listed) return discharging;
  return std::nullopt;
}

}  // namespace

PowerSettings read_power_settings(const fs::path& root) {
  PowerSettings settings;
  const fs::path cpu = root / "sys/devices/system/cpu";
  for (const fs::path& policy : policies(cpu / "cpufreq")) {
    CpufreqPolicy entry;
    entry.driver = read_value(policy / "scaling_driver");
    entry.governor = read_value(policy / "scaling_governor");
    entry.energy_preference = read_value(policy / "energy_performance_preference");
    if (!entry.driver.empty() || !entry.governor.empty()) settings.cpufreq.push_back(entry);
  }
  settings.intel_pstate_status = read_value(cpu / "intel_pstate/status");
  settings.amd_pstate_status = read_value(cpu / "amd_pstate/status");
  settings.platform_profile = read_value(root / "sys/firmware/acpi/platform_profile");
  settings.on_battery = on_battery(root / "sys/class/power_supply");
  return settings;
}

std::optional<ProcessThrottling> read_process_throttling() {
  return std::nullopt;
}

}  // namespace tarnwick
