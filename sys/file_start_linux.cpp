/*
 * Reads system files through plain descriptor calls into a caller's buffer, or whole through a
 * stream into a string.
 */
#include "sys/file_start_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace tarnwick {

long read_file_start(const char* path, char* buffer, size_t capacity) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t filled = 0;
  while (filled < capacity) {
    // One read may return fewer bytes than asked, so the loop goes on until the buffer is full,
    // the file ends or a real error occurs. No terminating NUL is added.
    const ssize_t got = read(fd, buffer + filled, capacity - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  close(fd);
  return static_cast<long>(filled);
}

std::optional<std::string> read_whole_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

}  // namespace tarnwick
