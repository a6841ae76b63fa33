/*
 * Collects what identifies the computer and the program into one JSON object. The build part is
 * fixed by the preprocessor at compile time; the processor, cache and memory parts come in as
 * arguments, so the assembling function probes nothing itself. A cached accessor runs the probes
 * once and feeds both kinds of data into it.
 */
#include "cli/machine_report.h"

#include "common/version.h"
#include "sys/logical_processors.h"

namespace tarnwick::cli {

BuildInfo this_build() {
  BuildInfo build{};
#if defined(_WIN32)
  build.platform = "windows";
#else
  build.platform = "linux";
#endif
#if defined(__clang__)
  // Tested before __GNUC__, because clang defines that macro too and would otherwise be reported
  // as gcc.
  build.compiler = "clang";
  build.compiler_version = std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) +
                           "." + std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
#if defined(__MINGW32__)
  build.compiler = "gcc (mingw-w64)";
#else
  build.compiler = "gcc";
#endif
  build.compiler_version = std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
                           std::to_string(__GNUC_PATCHLEVEL__);
#else
  build.compiler = "unknown";
#endif
  build.version = TARNWICK_VERSION;
  return build;
}

nlohmann::ordered_json machine_json(const SystemInfo& info, const ProcessorCounts& counts,
                                    const BuildInfo& build) {
  // ordered_json keeps insertion order, so the order of these assignments is the order in the
  // output.
  nlohmann::ordered_json machine;
  machine["processor"] = info.cpu_name;
  machine["cores"] = info.physical_cores;
  machine["logical_processors"] = counts.machine;
  machine["usable_processors"] = counts.usable;
  machine["caches"] = {{"l1", info.l1_cache}, {"l2", info.l2_cache}, {"l3", info.l3_cache}};
  machine["memory_mb"] = info.ram_total_mb;
  machine["system"] = info.os_name;
  machine["build"] = {{"platform", build.platform},
                      {"compiler", build.compiler},
                      {"compiler_version", build.compiler_version},
                      {"version", build.version}};
  return machine;
}

const nlohmann::ordered_json& this_machine_json() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const nlohmann::ordered_json machine =
      machine_json(probe_system_info(), processor_counts(), this_build());
  return machine;
}

}  // namespace tarnwick::cli
