// The system probe on Linux: procfs, sysfs, os-release, uname and the PCI ID database.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "sys/cpu_caches.h"
#include "sys/cpuid.h"
#include "sys/file_start_linux.h"
#include "sys/linux_parsers.h"
#include "sys/logical_processors.h"
#include "sys/system_info.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

std::optional<uint64_t> read_number(const fs::path& path) {
  const auto text = read_whole_text(path);
  return text ? parse_number(*text) : std::nullopt;
}

// "cpu12" -> 12, "index3" -> 3, "card0" -> 0; nullopt for any other name, such as "cpufreq" or
// the connector "card0-DP-1".
std::optional<unsigned> numbered_name(const std::string& name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  unsigned number = 0;
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + name.size();
  const auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || end != last) return std::nullopt;
  return number;
}

// The entries of dir named <prefix><number>, in number order; empty when dir cannot be read.
std::vector<fs::path> numbered_entries(const fs::path& dir, std::string_view prefix) {
  std::vector<std::pair<unsigned, fs::path>> found;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const auto number = numbered_name(it->path().filename().string(), prefix);
    if (number) found.emplace_back(*number, it->path());
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> paths;
  for (auto& [number, path] : found) paths.push_back(std::move(path));
  return paths;
}

std::string read_kernel_release() {
  utsname names{};
  if (uname(&names) != 0) return {};
  return names.release;
}

std::string read_host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string probe_cpu_name(const ProbeSources& sources) {
  const auto brand = sources.cpu_brand ? sources.cpu_brand() : cpuid_brand(cpuid);
  if (brand && !brand->empty()) return remove_leading_spaces(*brand);
  // No CPUID brand text (ARM and other processors): the kernel's description, else the board's
  // device-tree model.
  const fs::path& root = sources.root;
  std::string name = parse_cpuinfo_name(read_whole_text(root / "proc/cpuinfo").value_or(""));
  if (name.empty()) {
    for (const char* model : {"proc/device-tree/model", "sys/firmware/devicetree/base/model"}) {
      name = read_whole_text(root / model).value_or("");
      name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
      if (!name.empty()) break;
    }
  }
  return remove_leading_spaces(std::move(name));
}

std::optional<int64_t> read_signed(const fs::path& path) {
  const auto text = read_whole_text(path);
  if (!text) return std::nullopt;
  int64_t value = 0;
  const char* first = text->data();
  const char* last = first + text->size();
  while (last > first && (last[-1] == '\n' || last[-1] == ' ')) --last;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

// Distinct (package, core) pairs over the CPUs that report a topology.
int32_t probe_physical_cores(const fs::path& root) {
  std::set<std::pair<int64_t, int64_t>> cores;
  for (const fs::path& cpu : numbered_entries(root / "sys/devices/system/cpu", "cpu")) {
    const auto package = read_signed(cpu / "topology/physical_package_id");
    const auto core = read_signed(cpu / "topology/core_id");
    if (package && core) cores.emplace(*package, *core);
  }
  return static_cast<int32_t>(cores.size());
}

// The nominal clock in whole MHz, from the first of these that gives one:
//  1. cpufreq's base_frequency (kHz): the rated clock, from intel_pstate;
//  2. ACPI CPPC's nominal_freq (MHz): the rated clock firmware reports (amd-pstate, ARM servers);
//  3. cpufreq's cpuinfo_max_freq (kHz): the top clock the driver allows, the rated one on
//     acpi-cpufreq without boost and the top operating point on ARM boards;
//  4. the first "cpu MHz" of /proc/cpuinfo: the current clock, which on virtual machines
//     without cpufreq is the host's rated (TSC) clock.
uint32_t probe_clock_mhz(const fs::path& root) {
  const fs::path cpu0 = root / "sys/devices/system/cpu/cpu0";
  const auto khz_to_mhz = [](uint64_t khz) { return static_cast<uint32_t>((khz + 500) / 1000); };
  if (const auto khz = read_number(cpu0 / "cpufreq/base_frequency"); khz && *khz > 0) {
    return khz_to_mhz(*khz);
  }
  if (const auto mhz = read_number(cpu0 / "acpi_cppc/nominal_freq"); mhz && *mhz > 0) {
    return static_cast<uint32_t>(*mhz);
  }
  if (const auto khz = read_number(cpu0 / "cpufreq/cpuinfo_max_freq"); khz && *khz > 0) {
    return khz_to_mhz(*khz);
  }
  return parse_cpuinfo_mhz(read_whole_text(root / "proc/cpuinfo").value_or(""));
}

// Caches of the first processor as sysfs lists them, in index order; the last match of each
// level wins. Where sysfs lists none (many virtual machines and containers), the processor's
// own answer through CPUID.
void probe_caches(const ProbeSources& sources, SystemInfo& info) {
  CacheSizes sizes;
  for (const fs::path& index :
       numbered_entries(sources.root / "sys/devices/system/cpu/cpu0/cache", "index")) {
    const auto level = read_number(index / "level");
    const std::string type = read_whole_text(index / "type").value_or("");
    const uint64_t size = parse_cache_size(read_whole_text(index / "size").value_or(""));
    if (level == 1u && type.starts_with("Data")) sizes.l1_data = size;
    if (level == 2u) sizes.l2 = size;
    if (level == 3u) sizes.l3 = size;
  }
  if (sizes.l1_data == 0 && sizes.l2 == 0 && sizes.l3 == 0) {
    sizes = cpuid_cache_sizes(sources.cpuid ? sources.cpuid : CpuidQuery(cpuid));
  }
  const auto shown = [](uint64_t size) { return size != 0 ? format_cache_size(size) : "N/A"; };
  info.l1_cache = shown(sizes.l1_data);
  info.l2_cache = shown(sizes.l2);
  info.l3_cache = shown(sizes.l3);
}

// Product and version from os-release, build from the kernel release. Without an os-release
// file the OS is unknown and the line stays empty.
std::string probe_os_name(const ProbeSources& sources) {
  auto text = read_whole_text(sources.root / "etc/os-release");
  if (!text) text = read_whole_text(sources.root / "usr/lib/os-release");
  if (!text) return {};
  const OsRelease release = parse_os_release(*text);
  const std::string& version = release.version_id.empty() ? release.version : release.version_id;
  const std::string build =
      sources.kernel_release ? sources.kernel_release() : read_kernel_release();
  return compose_os_name(release.name, version, build);
}

// The host name as a NetBIOS-style name: its first label, at most 15 characters.
std::string probe_computer_name(const ProbeSources& sources) {
  std::string name = sources.host_name ? sources.host_name() : read_host_name();
  name = name.substr(0, name.find('.'));
  if (name.size() > 15) name.resize(15);
  return name;
}

// The adapter's dedicated memory as its driver reports it in sysfs: amdgpu in
// mem_info_vram_total (for an APU, its carve-out), xe per tile in tile<n>/
// physical_vram_size_bytes (discrete cards, on the kernels that have it). nouveau, the
// proprietary nvidia driver and i915 give no figure, so their adapters count as reporting none.
uint64_t dedicated_bytes(const fs::path& device, std::string_view driver) {
  if (driver == "amdgpu") return read_number(device / "mem_info_vram_total").value_or(0);
  if (driver == "xe") {
    uint64_t total = 0;
    for (const fs::path& tile : numbered_entries(device, "tile")) {
      total += read_number(tile / "physical_vram_size_bytes").value_or(0);
    }
    return total;
  }
  return 0;
}

// DRIVER= of the device's uevent file; empty when it has no driver bound.
std::string driver_name(const fs::path& device) {
  const std::string uevent = read_whole_text(device / "uevent").value_or("");
  std::string_view rest = uevent;
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    if (line.starts_with("DRIVER=")) return std::string(line.substr(7));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
  }
  return {};
}

// At most max_bytes bytes, cut before a UTF-8 continuation byte so no character is split.
std::string limit_utf8(std::string text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

}  // namespace

SystemInfo probe_system_info() {
  return probe_system_info(ProbeSources{});
}

SystemInfo probe_system_info(const ProbeSources& sources) {
  const fs::path& root = sources.root;
  SystemInfo info;
  info.cpu_name = probe_cpu_name(sources);
  info.physical_cores = probe_physical_cores(root);
  const unsigned threads =
      sources.hardware_concurrency ? sources.hardware_concurrency() : processor_counts().machine;
  info.logical_threads = static_cast<int32_t>(threads);
  info.base_clock_ghz = probe_clock_mhz(root) * 0.001;
  probe_caches(sources, info);
  info.ram_total_mb =
      parse_meminfo_total_bytes(read_whole_text(root / "proc/meminfo").value_or("")) >> 20;
  info.os_name = probe_os_name(sources);
  info.computer_name = probe_computer_name(sources);
  return info;
}

std::vector<GpuAdapter> list_gpu_adapters(const fs::path& root) {
  std::vector<GpuAdapter> adapters;
  std::optional<std::string> pci_ids;  // read once, when the first adapter needs a name
  for (const fs::path& card : numbered_entries(root / "sys/class/drm", "card")) {
    const fs::path device = card / "device";
    const std::string driver = driver_name(device);
    GpuAdapter adapter;
    adapter.dedicated_bytes = dedicated_bytes(device, driver);
    adapter.virtual_display = is_virtual_display_driver(driver);
    const auto vendor = read_number(device / "vendor");
    const auto device_id = read_number(device / "device");
    if (vendor && device_id && *vendor <= 0xFFFF && *device_id <= 0xFFFF) {
      if (!pci_ids) pci_ids = read_whole_text(root / "usr/share/misc/pci.ids").value_or("");
      adapter.name = lookup_pci_name(*pci_ids, static_cast<uint16_t>(*vendor),
                                     static_cast<uint16_t>(*device_id))
                         .value_or("");
    }
    if (adapter.name.empty()) adapter.name = driver;
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

void probe_gpu(SystemInfo& info) {
  probe_gpu(info, "/");
}

void probe_gpu(SystemInfo& info, const fs::path& root) {
  const std::vector<GpuAdapter> adapters = list_gpu_adapters(root);
  const auto chosen = choose_gpu_adapter_by_known_memory(adapters);
  if (!chosen) return;
  info.gpu_name = limit_utf8(adapters[*chosen].name, 127);
  info.vram_mb = adapters[*chosen].dedicated_bytes >> 20;
}

}  // namespace tarnwick
