// The machine inside every exported result: the one block that `run --json`, the summary of
// `--repeat` and `cores --json` carry, with the same members on every build.
#pragma once

#include <nlohmann/json.hpp>

#include "sys/processor_topology.h"
#include "sys/system_info.h"

namespace tarnwick::cli {

// What built this program: "linux" or "windows", the compiler and its version, the program's
// version.
struct BuildInfo {
  const char* platform;
  const char* compiler;
  std::string compiler_version;
  const char* version;
};
BuildInfo this_build();

// {"processor", "cores", "logical_processors", "usable_processors", "caches": {"l1", "l2", "l3"},
//  "memory_mb", "system", "build": {"platform", "compiler", "compiler_version", "version"}}.
// The computer's name stays out: a result is shared.
nlohmann::ordered_json machine_json(const SystemInfo& info, const ProcessorCounts& counts,
                                    const BuildInfo& build);

// This machine's block, probed at the first call and kept.
const nlohmann::ordered_json& this_machine_json();

}  // namespace tarnwick::cli
