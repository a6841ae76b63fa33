// The system probe on Windows: CPUID, GetLogicalProcessorInformationEx, the registry,
// GlobalMemoryStatusEx, GetComputerNameA (in UTF-8, the programs' active code page) and DXGI.
#include "sys/cpuid.h"
#include "sys/logical_processors.h"
#include "sys/processor_topology.h"
#include "sys/system_info.h"
#include "sys/windows_probe.h"

namespace tarnwick {
namespace {

constexpr const char* kProcessorKey = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr const char* kWindowsKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A text value of an open key, read into `capacity` zeroed bytes; empty when it is missing.
std::string registry_text(HKEY key, const char* value, size_t capacity) {
  // The extra zero byte lies beyond the size given to the query, so a value stored without a
  // terminator still ends inside the buffer.
  std::vector<char> buffer(capacity + 1, '\0');
  DWORD size = static_cast<DWORD>(capacity);
  // A value longer than capacity makes the query fail, so it gives an empty text and not a cut
  // one.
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
  // Stays 0 when the value is missing, which gives a clock of 0.0.
  DWORD mhz = 0;
  DWORD size = sizeof mhz;
  RegQueryValueExA(key, "~MHz", nullptr, nullptr, reinterpret_cast<BYTE*>(&mhz), &size);
  RegCloseKey(key);
  return clock_ghz_from_mhz(mhz);
}

std::string os_name() {
  std::string product, version, build;
  HKEY key = nullptr;
  // When the key cannot be opened, all three parts stay empty and so does the composed name.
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
  // Cores, threads and caches over every processor group: GetLogicalProcessorInformation would
  // describe only the calling thread's group.
  const ProcessorTopology topology = system_processor_topology().value_or(ProcessorTopology{});
  info.physical_cores = static_cast<int32_t>(topology.cores.size());
  info.logical_threads = static_cast<int32_t>(processor_counts().machine);
  info.base_clock_ghz = base_clock_ghz();
  info.l1_cache = cache_text(topology.l1_bytes);
  info.l2_cache = cache_text(topology.l2_bytes);
  info.l3_cache = cache_text(topology.l3_bytes);

  MEMORYSTATUSEX memory{};
  // Windows checks this size to recognise the structure, so it must be set before the call, which
  // fails otherwise.
  memory.dwLength = sizeof memory;
  // The shift turns bytes into whole MiB; after a failed call the total stays 0.
  if (GlobalMemoryStatusEx(&memory)) info.ram_total_mb = memory.ullTotalPhys >> 20;

  info.os_name = os_name();

  std::array<char, kComputerNameBytes> name{};
  // Goes in as the capacity of the buffer, including room for the terminator.
  DWORD size = static_cast<DWORD>(name.size());
  // Clearing the buffer after a failure makes the name empty, whatever the call left there.
  if (!GetComputerNameA(name.data(), &size)) name.fill('\0');
  info.computer_name = computer_name_from_buffer(name);
  return info;
}

// Collects a description of each adapter first and chooses afterwards. A missing factory or no
// adapter with dedicated memory leaves info as it was.
void probe_gpu(SystemInfo& info) {
  IDXGIFactory* factory = nullptr;
  if (FAILED(CreateDXGIFactory(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory)))) {
    return;
  }
  std::vector<GpuAdapter> adapters;
  IDXGIAdapter* adapter = nullptr;
  // Past the last adapter the call stops returning S_OK, which ends the loop. Each adapter handed
  // out carries a reference, released at the end of its pass.
  for (UINT index = 0; factory->EnumAdapters(index, &adapter) == S_OK; ++index) {
    DXGI_ADAPTER_DESC description{};
    if (SUCCEEDED(adapter->GetDesc(&description))) {
      adapters.push_back(adapter_from_description(description));
    } else {
      // The empty entry has 0 bytes, which choose_gpu_adapter passes over.
      adapters.push_back(GpuAdapter{});  // never chosen: no dedicated memory
    }
    adapter->Release();
  }
  // The list holds its own copies of names and sizes, so the choice below needs no DXGI object.
  factory->Release();

  const std::optional<size_t> chosen = choose_gpu_adapter(adapters);
  if (!chosen) return;
  info.gpu_name = adapters[*chosen].name;
  info.vram_mb = adapters[*chosen].dedicated_bytes >> 20;
}

}  // namespace tarnwick
