// The system probe on Windows: CPUID, GetLogicalProcessorInformation, the registry,
// GlobalMemoryStatusEx, GetComputerNameA and DXGI.
#include <thread>

#include "sys/cpuid.h"
#include "sys/system_info.h"
#include "sys/windows_probe.h"

namespace tarnwick {
namespace {

constexpr const char* kProcessorKey = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr const char* kWindowsKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// GetLogicalProcessorInformation in its two steps: the length, then the entries. Empty when
// either step fails.
std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> processor_topology() {
  DWORD length = 0;
  GetLogicalProcessorInformation(nullptr, &length);
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries(
      length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
  if (entries.empty()) return {};
  length = static_cast<DWORD>(entries.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
  if (!GetLogicalProcessorInformation(entries.data(), &length)) return {};
  entries.resize(length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
  return entries;
}

// A text value of an open key, read into `capacity` zeroed bytes; empty when it is missing.
std::string registry_text(HKEY key, const char* value, size_t capacity) {
  std::vector<char> buffer(capacity + 1, '\0');
  DWORD size = static_cast<DWORD>(capacity);
  if (RegQueryValueExA(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                       &size) != ERROR_SUCCESS) {
    return {};
  }
  return std::string(buffer.data());
}

double base_clock_ghz() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProcessorKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return 0.0;
  }
  DWORD mhz = 0;
  DWORD size = sizeof mhz;
  RegQueryValueExA(key, "~MHz", nullptr, nullptr, reinterpret_cast<BYTE*>(&mhz), &size);
  RegCloseKey(key);
  return clock_ghz_from_mhz(mhz);
}

std::string os_name() {
  std::string product, version, build;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWindowsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    product = registry_text(key, "ProductName", 255);
    version = registry_text(key, "DisplayVersion", 63);
    build = registry_text(key, "CurrentBuildNumber", 63);
    RegCloseKey(key);
  }
  return compose_os_name(product, version, build);
}

}  // namespace

SystemInfo probe_system_info() {
  SystemInfo info;
  info.cpu_name = remove_leading_spaces(cpuid_brand(cpuid).value_or(""));
  info.physical_cores = count_physical_cores(processor_topology());
  info.logical_threads = static_cast<int32_t>(std::thread::hardware_concurrency());
  info.base_clock_ghz = base_clock_ghz();

  const CacheSizes caches = last_cache_sizes(processor_topology());
  info.l1_cache = cache_text(caches.l1);
  info.l2_cache = cache_text(caches.l2);
  info.l3_cache = cache_text(caches.l3);

  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if (GlobalMemoryStatusEx(&memory)) info.ram_total_mb = memory.ullTotalPhys >> 20;

  info.os_name = os_name();

  std::array<char, 16> name{};
  DWORD size = static_cast<DWORD>(name.size());
  if (!GetComputerNameA(name.data(), &size)) name.fill('\0');
  info.computer_name = computer_name_from_buffer(name);
  return info;
}

void probe_gpu(SystemInfo& info) {
  IDXGIFactory* factory = nullptr;
  if (FAILED(CreateDXGIFactory(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory)))) {
    return;
  }
  std::vector<GpuAdapter> adapters;
  IDXGIAdapter* adapter = nullptr;
  for (UINT index = 0; factory->EnumAdapters(index, &adapter) == S_OK; ++index) {
    DXGI_ADAPTER_DESC description{};
    if (SUCCEEDED(adapter->GetDesc(&description))) {
      adapters.push_back(adapter_from_description(description));
    } else {
      adapters.push_back(GpuAdapter{});  // never chosen: no dedicated memory
    }
    adapter->Release();
  }
  factory->Release();

  const std::optional<size_t> chosen = choose_gpu_adapter(adapters);
  if (!chosen) return;
  info.gpu_name = adapters[*chosen].name;
  info.vram_mb = adapters[*chosen].dedicated_bytes >> 20;
}

}  // namespace tarnwick
