// The file steps of the history that depend on the operating system, behind one small interface:
// reading a whole file, an all-or-nothing replacement, keeping an unreadable file aside, an
// exclusive lock shared by every process that writes the history, the checks made before a file
// is replaced, and where the program and its user's data live. One implementation file per
// platform, chosen in CMake.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

// The characters that end a folder name in a path: "/" on POSIX systems, "\\/" on Windows. The
// first one joins a folder and a file name.
extern const char kPathSeparators[];

// The line end of the text files this system's programs write: "\n" on POSIX systems, "\r\n" on
// Windows.
extern const char kLineEnd[];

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

// The name of the `attempt`th (from 1) kept copy of `path` of this `kind` made at `local` time:
// "<path>.<kind>-YYYYMMDD-HHMMSS", with "-<attempt>" added from the second attempt on.
std::string kept_copy_name(const std::string& path, const char* kind, const std::tm& local,
                           int attempt);

// Writes `contents` to a new file beside `path` named as kept_copy_name() says for `now`, never
// over an existing file. Returns the new file's path, or empty text when none could be written.
std::string write_kept_copy(const std::string& path, const char* kind, std::time_t now,
                            std::string_view contents);

// `time` as local calendar time (all zeros when the system cannot convert it).
std::tm local_calendar(std::time_t time);

// Creates the file at `path` holding `contents`, flushed to disk. False, touching nothing, when
// anything is at `path` already; `exists` then tells so.
bool write_new_file(const std::string& path, std::string_view contents, bool* exists = nullptr);

// The file that writing `path` must replace: `path` itself, or, when it is a symbolic link, the
// file its chain of links ends at (which need not exist yet). A relative link is read from the
// link's own folder. Empty when the chain cannot be followed (a loop, an unreadable link).
std::string resolve_links(const std::string& path);

// Whether this user may replace the file at `path`: false when something other than a file is
// there (a directory) or the user may not write the file (no write permission, an immutable
// file, a read-only file system). True when there is nothing at `path`; whether a file can be
// created there is up to the folder.
bool may_replace_file(const std::string& path);

// Whether there is a directory entry at `path` (a dangling symbolic link counts).
bool entry_exists(const std::string& path);

// Whether this user may create files in the existing directory `directory`.
bool directory_is_writable(const std::string& directory);

// Creates `directory` and any missing parents, readable by this user alone. True when it exists
// afterwards.
bool create_private_directories(const std::string& directory);

// An exclusive lock through the lock file at `lock_path`, created when missing and left in place
// afterwards; waits while another process or another lock object holds it. Released when the
// object is destroyed.
class FileLock {
 public:
  // Without `keep_waiting` it waits as long as the lock is held elsewhere. With it, it tries
  // every 50 ms and asks keep_waiting() before each new try; a false answer gives up.
  explicit FileLock(const std::string& lock_path, const std::function<bool()>& keep_waiting = {});
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // False when the lock file could not be opened or locked.
  bool locked() const { return handle_ != kNoHandle; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;  // the platform's handle of the open lock file
};

// Full path of the running executable, or empty text when the system cannot tell.
std::string current_executable_path();

// The history file in this user's own data folder, or empty text when the system names none.
std::string user_history_path();

}  // namespace tarnwick
