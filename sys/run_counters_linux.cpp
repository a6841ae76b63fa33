/*
 * Reads the counters from the kernel: thread times from per-thread clocks, the rest from sysfs and
 * procfs files below `root`. For those, numbered_entries lists the processors or process ids,
 * read_small_file fetches a file of each, and the parsers of run_counters.h make numbers of the
 * text. A clock, count or process that cannot be read or parsed is left out and the loop goes on,
 * so one bad entry does not cost the others.
 */
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "sys/file_start_linux.h"
#include "sys/run_counters.h"

namespace tarnwick {

namespace {

// The start of a small file (sysfs and procfs files are short); nullopt when unreadable.
std::optional<std::string> read_small_file(const std::string& path) {
  // At most this much of a file is kept; the text is built from the returned length, so it needs
  // no terminating zero.
  char text[1024];
  const long filled = read_file_start(path.c_str(), text, sizeof text);
  if (filled < 0) return std::nullopt;
  return std::string(text, static_cast<size_t>(filled));
}

std::optional<double> clock_seconds(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return std::nullopt;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The numbers n of the entries named <prefix><n> in a folder, ascending.
std::vector<int> numbered_entries(const std::string& folder, std::string_view prefix) {
  std::vector<int> numbers;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return numbers;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    const std::string_view digits = name.substr(prefix.size());
    // With prefix "cpu" this keeps cpu0 and cpu12 but drops cpufreq and cpuidle; with an empty
    // prefix it keeps just the all-digit names, which in /proc are the process ids.
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    numbers.push_back(std::atoi(std::string(digits).c_str()));
  }
  closedir(dir);
  // readdir gives no set order; sorting as numbers puts 2 before 10.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::string cpu_folder(const char* root) {
  return std::string(root) + "/sys/devices/system/cpu";
}

}  // namespace

std::optional<double> current_thread_cpu_seconds() {
  return clock_seconds(CLOCK_THREAD_CPUTIME_ID);
}

std::optional<double> thread_cpu_seconds(std::thread::native_handle_type thread) {
  clockid_t clock{};
  // The thread must not have been joined yet, as its handle is no longer valid afterwards.
  if (pthread_getcpuclockid(thread, &clock) != 0) return std::nullopt;
  return clock_seconds(clock);
}

std::vector<double> read_cpu_clocks_mhz(const char* root) {
  std::vector<double> clocks;
  const std::string folder = cpu_folder(root);
  for (const int cpu : numbered_entries(folder, "cpu")) {
    const auto text =
        read_small_file(folder + "/cpu" + std::to_string(cpu) + "/cpufreq/scaling_cur_freq");
    if (!text) continue;
    // The file counts in kHz: 3600000 becomes 3600 MHz. Skipped processors leave no gap, so a
    // position in the result need not be the CPU number.
    if (const auto khz = parse_counter(*text); khz && *khz > 0) {
      clocks.push_back(static_cast<double>(*khz) / 1000.0);
    }
  }
  return clocks;
}

std::optional<uint64_t> read_throttle_events(const char* root) {
  // Each processor counts its own core's events; the package count is the same number in the
  // folder of every processor of that package, so it is taken once per package.
  const std::string folder = cpu_folder(root);
  // Stays nullopt until a core count is read, which keeps "not exposed" apart from zero events.
  std::optional<uint64_t> total;
  std::vector<uint64_t> packages_seen;
  for (const int cpu : numbered_entries(folder, "cpu")) {
    const std::string base = folder + "/cpu" + std::to_string(cpu);
    const auto core = read_small_file(base + "/thermal_throttle/core_throttle_count");
    const auto core_count = core ? parse_counter(*core) : std::nullopt;
    // Past this point `total` holds a value, which the package sum below relies on.
    if (!core_count) continue;
    total = total.value_or(0) + *core_count;
    const auto package = read_small_file(base + "/thermal_throttle/package_throttle_count");
    const auto package_count = package ? parse_counter(*package) : std::nullopt;
    if (!package_count) continue;
    const auto id_text = read_small_file(base + "/topology/physical_package_id");
    const uint64_t id = id_text ? parse_counter(*id_text).value_or(0) : 0;
    // Four processors of one package with core counts 1, 2, 0 and 0 and a package count of 5 give
    // 3 + 5 = 8, not 23.
    if (std::find(packages_seen.begin(), packages_seen.end(), id) != packages_seen.end()) continue;
    packages_seen.push_back(id);
    *total += *package_count;
  }
  return total;
}

std::vector<ProcessCpu> read_process_cpu(const char* root) {
  static const long ticks_per_second = sysconf(_SC_CLK_TCK);
  std::vector<ProcessCpu> processes;
  if (ticks_per_second <= 0) return processes;
  const std::string proc = std::string(root) + "/proc";
  for (const int pid : numbered_entries(proc, "")) {
    const auto text = read_small_file(proc + "/" + std::to_string(pid) + "/stat");
    if (!text) continue;  // the process has ended meanwhile
    if (auto process = parse_process_stat(*text, static_cast<uint64_t>(ticks_per_second))) {
      processes.push_back(std::move(*process));
    }
  }
  return processes;
}

}  // namespace tarnwick
