// The names of the copies kept beside a history file, the same on every platform.
#include <cstdio>

#include "history/history_file.h"

namespace tarnwick {

std::string kept_copy_name(const std::string& path, const char* kind, const std::tm& local,
                           int attempt) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name = path + "." + kind + "-" + stamp;
  // The first attempt carries no number, so a second copy within the same second ends in "-2".
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name;
}

std::string write_kept_copy(const std::string& path, const char* kind, std::time_t now,
                            std::string_view contents) {
  // Converted once, so the attempts share one time stamp and differ only in their number.
  const std::tm local = local_calendar(now);
  constexpr int kMaxAttempts = 1000;
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const std::string name = kept_copy_name(path, kind, local, attempt);
    bool exists = false;
    if (write_new_file(name, contents, &exists)) return name;
    // Only a taken name is worth another attempt; other failures end the search.
    if (!exists) return {};
  }
  return {};
}

}  // namespace tarnwick
