// The topology from sysfs, and pinning with sched_setaffinity.
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "sys/cpu_topology.h"
#include "sys/file_start_linux.h"
#include "sys/linux_parsers.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Gives nullopt both when there is no text and when the text is malformed.
std::optional<std::vector<int32_t>> read_cpu_list(const fs::path& path) {
  const auto text = read_whole_text(path);
  return text ? parse_cpu_list(*text) : std::nullopt;
}

// Reads the number up to the first space or newline. A negative value means unknown and becomes
// nullopt, like a missing one.
std::optional<int64_t> read_integer(const fs::path& path) {
  const auto text = read_whole_text(path);
  if (!text) return std::nullopt;
  // physical_package_id may be -1 on machines that do not know it.
  const std::string trimmed = text->substr(0, text->find_first_of(" \n"));
  if (trimmed.starts_with('-')) return std::nullopt;
  const auto value = parse_number(trimmed);
  return value ? std::optional<int64_t>(static_cast<int64_t>(*value)) : std::nullopt;
}

// The CPUs sharing the last-level cache of cpu_dir: the cache entry of the highest level.
std::optional<std::string> last_level_cache_cpus(const fs::path& cpu_dir) {
  std::optional<std::string> cpus;
  int64_t best_level = -1;
  std::error_code error;
  // With the error_code overloads a missing cache folder ends the loop instead of throwing, and
  // the result is then nullopt.
  for (fs::directory_iterator it(cpu_dir / "cache", error), end; !error && it != end;
       it.increment(error)) {
    if (!it->path().filename().string().starts_with("index")) continue;
    const auto level = read_integer(it->path() / "level");
    const auto type = read_whole_text(it->path() / "type");
    // An entry needs a level, but one without a type is still considered.
    if (!level || (type && type->starts_with("Instruction"))) continue;
    const auto list = read_cpu_list(it->path() / "shared_cpu_list");
    // The list is parsed only to make sure it is well formed. Of several entries at the highest
    // level the first one met stays.
    if (*level > best_level && list) {
      best_level = *level;
      // The raw text is returned because the caller only compares it: CPUs that share a cache show
      // the same list.
      cpus = read_whole_text(it->path() / "shared_cpu_list");
    }
  }
  return cpus;
}

}  // namespace

// Takes the online CPUs in ascending order and reads each one's folder. Cores and cache groups are
// numbered as they first appear, so that ascending order is what gives each core the number order
// CpuTopology promises.
CpuTopology read_cpu_topology(const char* root) {
  const fs::path cpu_root = fs::path(root) / "sys/devices/system/cpu";
  std::vector<int32_t> online = read_cpu_list(cpu_root / "online").value_or(std::vector<int32_t>{});
  // Without a usable "online" list, the cpuN folders themselves tell which CPUs there are.
  if (online.empty()) {
    std::error_code error;
    // A directory is listed in no particular order; the set sorts the numbers.
    std::set<int32_t> found;
    for (fs::directory_iterator it(cpu_root, error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.size() > 3 && name.starts_with("cpu")) {
        // The list parser doubles as a filter: "cpu12" gives the single number 12, while "cpufreq"
        // and "cpuidle" are malformed and drop out.
        const auto list = parse_cpu_list(std::string_view(name).substr(3));
        if (list && list->size() == 1) found.insert(list->front());
      }
    }
    online.assign(found.begin(), found.end());
  }
  // Intel's hybrid processors list their two kinds of core under two PMU devices.
  const auto performance = read_cpu_list(fs::path(root) / "sys/devices/cpu_core/cpus");
  const auto efficiency = read_cpu_list(fs::path(root) / "sys/devices/cpu_atom/cpus");
  // An absent list contains no CPU, so on a machine without these two devices core_type stays
  // empty.
  const auto listed = [](const std::optional<std::vector<int32_t>>& list, int32_t cpu) {
    return list && std::find(list->begin(), list->end(), cpu) != list->end();
  };

  CpuTopology topology;
  std::map<std::pair<int64_t, std::string>, int32_t> cores;  // (package, core key) -> index
  std::map<std::string, int32_t> caches;
  for (const int32_t cpu : online) {
    const fs::path dir = cpu_root / ("cpu" + std::to_string(cpu));
    LogicalProcessor processor;
    processor.id = processor.number = cpu;
    const auto package = read_integer(dir / "topology/physical_package_id");
    processor.package = package ? static_cast<int32_t>(*package) : -1;
    // A core is known by its package and core_id, or else by the list of its threads.
    std::optional<std::string> core_key;
    if (const auto core_id = read_integer(dir / "topology/core_id")) {
      // The prefixes keep the two kinds of key apart, so a core_id can never equal a sibling list.
      core_key = "id " + std::to_string(*core_id);
    } else if (const auto siblings = read_whole_text(dir / "topology/thread_siblings_list")) {
      core_key = "threads " + *siblings;
    }
    if (core_key) {
      // core_id is unique only within a package: core 0 of package 0 and core 0 of package 1 must
      // stay two cores.
      const auto key = std::make_pair(package.value_or(-1), *core_key);
      // emplace leaves an existing key alone, so siblings get the index of the first. A new key
      // gets the count before insertion: CPUs 0 to 3 with core_id 0, 4, 0, 4 in one package get
      // cores 0, 1, 0, 1.
      const auto [it, added] = cores.emplace(key, static_cast<int32_t>(cores.size()));
      processor.core = it->second;
    }
    if (const auto cache = last_level_cache_cpus(dir)) {
      const auto [it, added] = caches.emplace(*cache, static_cast<int32_t>(caches.size()));
      processor.cache_group = it->second;
    }
    if (listed(performance, cpu)) processor.core_type = "performance";
    // A CPU named in both lists ends up as "efficiency", since this line comes second.
    if (listed(efficiency, cpu)) processor.core_type = "efficiency";
    topology.processors.push_back(std::move(processor));
  }
  return topology;
}

bool pin_current_thread(const LogicalProcessor& processor, std::string* error) {
  // A plain cpu_set_t holds CPU_SETSIZE CPUs, so the set is allocated to reach higher ids: with a
  // CPU_SETSIZE of 1024, id 1500 needs 1501 bits.
  const int32_t cpus = std::max(processor.id + 1, CPU_SETSIZE);
  cpu_set_t* set = CPU_ALLOC(cpus);
  if (!set) {
    if (error) *error = "out of memory";
    return false;
  }
  // The size in bytes, rounded up to whole words; the _S macros and the system call must all be
  // given this same size.
  const size_t size = CPU_ALLOC_SIZE(cpus);
  // CPU_ALLOC does not clear the memory, and stray bits would allow other CPUs.
  CPU_ZERO_S(size, set);
  CPU_SET_S(processor.id, size, set);
  // Pid 0 stands for the calling thread, not the whole process.
  const bool pinned = sched_setaffinity(0, size, set) == 0;
  // errno is read before CPU_FREE, which might change it.
  if (!pinned && error) *error = std::strerror(errno);
  CPU_FREE(set);
  return pinned;
}

}  // namespace tarnwick
