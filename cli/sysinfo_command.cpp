// tarnwick-cli sysinfo: the machine description the window's side column shows.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.h"
#include "sys/system_info.h"

namespace tarnwick::cli {
namespace {

void print_lines(const SystemInfo& info) {
  // Labels are padded to 12 columns; the longest, "Base clock:", has 11 characters, which leaves
  // one space before the value.
  const auto line = [](const char* label, const std::string& value) {
    std::printf("%-12s%s\n", label, value.c_str());
  };
  // One buffer serves all the formatted values, so each must be printed by line before the next
  // snprintf overwrites it.
  char text[64];
  line("Processor:", info.cpu_name);
  std::snprintf(text, sizeof text, "%dC / %dT", info.physical_cores, info.logical_threads);
  line("Cores:", text);
  std::snprintf(text, sizeof text, "%.2f GHz", info.base_clock_ghz);
  line("Base clock:", text);
  line("L1 cache:", info.l1_cache);
  line("L2 cache:", info.l2_cache);
  line("L3 cache:", info.l3_cache);
  line("GPU:", info.gpu_name);
  // The cast makes the argument match %llu whatever integer type the field has.
  std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>(info.vram_mb));
  line("VRAM:", text);
  std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>(info.ram_total_mb));
  line("Memory:", text);
  line("OS:", info.os_name);
  line("Host:", info.computer_name);
}

// Every field under its own name, in the record's order.
std::string to_json(const SystemInfo& info) {
  // ordered_json writes keys in the order they are inserted, where plain nlohmann::json would sort
  // them by name. The assignments below therefore fix the output order.
  nlohmann::ordered_json json;
  json["cpu_name"] = info.cpu_name;
  json["physical_cores"] = info.physical_cores;
  json["logical_threads"] = info.logical_threads;
  json["base_clock_ghz"] = info.base_clock_ghz;
  json["l1_cache"] = info.l1_cache;
  json["l2_cache"] = info.l2_cache;
  json["l3_cache"] = info.l3_cache;
  json["gpu_name"] = info.gpu_name;
  // Sizes and the clock go out as bare numbers with the unit in the key, unlike the "MB" and "GHz"
  // text of print_lines.
  json["vram_mb"] = info.vram_mb;
  json["ram_total_mb"] = info.ram_total_mb;
  json["os_name"] = info.os_name;
  json["computer_name"] = info.computer_name;
  // Names come from the machine; a byte that is not UTF-8 is replaced rather than failing.
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

const char* sysinfo_usage() {
  return "usage: tarnwick-cli sysinfo [--json]\n"
         "  Describes this machine: processor, cores, clock, caches, graphics, memory, OS, host.\n"
         "  --json  one JSON object with every field\n";
}

// The whole argument list is checked before any probing, so a bad option throws UsageError with
// nothing printed. Repeating --json is harmless. Even --help counts as unknown in this loop, so it
// has to be handled before this call.
int sysinfo_command(const Args& args) {
  bool json = false;
  for (const std::string& arg : args) {
    if (arg != "--json") {
      throw UsageError(arg + ": unknown option for sysinfo (try tarnwick-cli sysinfo --help)");
    }
    json = true;
  }

  SystemInfo info = probe_system_info();
  // Takes the record made by the first probe, so it runs after that and before either output reads
  // the fields.
  probe_gpu(info);
  if (json) {
    std::printf("%s\n", to_json(info).c_str());
  } else {
    print_lines(info);
  }
  return kExitOk;
}

}  // namespace tarnwick::cli
