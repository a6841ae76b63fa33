// File steps of the history that must not lose data: an all-or-nothing replacement and keeping an
// unreadable file aside.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

// The outcome of reading a whole file.
enum class ReadResult { kRead, kMissing, kFailed };

// Reads the whole file at `path` into `contents`. kMissing when there is no such file.
ReadResult read_whole_file(const std::string& path, std::string& contents);

// Replaces the file at `path` by `contents` without ever leaving it half-written: the bytes go to
// a temporary file in the same directory, are flushed to disk, and that file is renamed over
// `path`. `before_replace`, if given, runs once the bytes are on disk; returning false abandons
// the replacement. On any failure the old file is untouched and the temporary file is removed.
bool replace_file(const std::string& path, std::string_view contents,
                  const std::function<bool()>& before_replace = {});

// Keeps the file at `path` under "<path>.unreadable-YYYYMMDD-HHMMSS" (local time of `now`), with
// "-2", "-3", ... added when that name is taken; an earlier kept copy is never overwritten. The
// file stays at `path` as well when the system allows a second name for it. Returns true when the
// file was kept or there is no file at `path`; `kept_path` receives the new name (empty if none).
bool keep_unreadable_file(const std::string& path, std::time_t now,
                          std::string* kept_path = nullptr);

}  // namespace tarnwick
