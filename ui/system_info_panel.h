// The label and value rows that describe this machine.
#pragma once

#include <string>
#include <vector>

#include "sys/system_info.h"

namespace tarnwick::ui {

// One row of the panel: a grey label and its value, or a little vertical space between groups.
struct SystemInfoRow {
  const char* label = "";  // empty for a spacing row
  std::string value;       // shown as text, never used as a format
  bool spacing = false;
};

// Processor and caches, then graphics and memory, then the OS and the computer's name.
std::vector<SystemInfoRow> system_info_rows(const SystemInfo& info);

}  // namespace tarnwick::ui
