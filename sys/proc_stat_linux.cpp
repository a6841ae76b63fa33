#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sys/proc_stat.h"

namespace tarnwick {

std::optional<SystemTimes> read_system_times(const char* root) {
  static const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return std::nullopt;

  char path[4096];
  const int length = std::snprintf(path, sizeof path, "%s/proc/stat", root);
  if (length < 0 || length >= static_cast<int>(sizeof path)) return std::nullopt;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The aggregate line comes first and is far shorter than this buffer.
  char text[512];
  size_t filled = 0;
  while (filled < sizeof text) {
    const ssize_t got = read(fd, text + filled, sizeof text - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  close(fd);
  // A line cut short by the buffer would end in a truncated counter.
  if (std::memchr(text, '\n', filled) == nullptr) return std::nullopt;
  return parse_proc_stat(std::string_view(text, filled), static_cast<uint64_t>(ticks_per_second));
}

}  // namespace tarnwick
