#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sys/file_start_linux.h"
#include "sys/proc_stat.h"

namespace tarnwick {

std::optional<SystemTimes> read_system_times(const char* root) {
  static const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return std::nullopt;

  char path[4096];
  const int length = std::snprintf(path, sizeof path, "%s/proc/stat", root);
  if (length < 0 || length >= static_cast<int>(sizeof path)) return std::nullopt;
  // The aggregate line comes first and is far shorter than this buffer.
  char text[512];
  const long read_bytes = read_file_start(path, text, sizeof text);
  if (read_bytes < 0) return std::nullopt;
  const size_t filled = static_cast<size_t>(read_bytes);
  // A line cut short by the buffer would end in a truncated counter.
  if (std::memchr(text, '\n', filled) == nullptr) return std::nullopt;
  return parse_proc_stat(std::string_view(text, filled), static_cast<uint64_t>(ticks_per_second));
}

}  // namespace tarnwick
