// The history's file steps on Linux and other POSIX systems.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "history/history_file.h"
#include "history/history_location.h"

namespace tarnwick {

const char kPathSeparators[] = "/";
const char kLineEnd[] = "\n";

namespace {

// How often a lock held elsewhere is tried again when the caller may give up waiting.
constexpr std::chrono::milliseconds kLockRetrySpacing{50};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes a finished rename durable. The new file is in place either way, so a failure only
// weakens the guarantee across a power cut and is not reported.
void sync_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Gives the file at `from` the name `to` if `to` is free. A hard link keeps the file at `from`
// too; where links are not supported, the file is moved instead. Sets errno to EEXIST when `to`
// is taken.
bool add_name_if_free(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EEXIST || errno == ENOENT) return false;
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// The folder part of `path`, for a relative link's target.
std::string folder_prefix(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

ReadResult read_whole_file(const std::string& path, std::string& contents) {
  contents.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? ReadResult::kMissing : ReadResult::kFailed;
  }
  char buffer[65536];
  ReadResult result = ReadResult::kRead;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result = ReadResult::kFailed;
      break;
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (result != ReadResult::kRead) contents.clear();
  return result;
}

bool replace_file(const std::string& path, std::string_view contents,
                  const std::function<bool()>& before_replace) {
  // One temporary name per process: saves of one history never overlap, and another process
  // writing the same history uses its own name.
  const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write_all(fd, contents) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && (!before_replace || before_replace());
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  sync_directory(directory_of(path));
  return true;
}

std::tm local_calendar(std::time_t time) {
  std::tm local{};
  if (::localtime_r(&time, &local) == nullptr) return std::tm{};
  return local;
}

bool keep_unreadable_file(const std::string& path, std::time_t now, std::string* kept_path) {
  if (kept_path) kept_path->clear();
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;

  const std::tm local = local_calendar(now);
  constexpr int kMaxAttempts = 1000;
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const std::string candidate = kept_copy_name(path, "unreadable", local, attempt);
    if (add_name_if_free(path, candidate)) {
      if (kept_path) *kept_path = candidate;
      sync_directory(directory_of(path));
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool write_new_file(const std::string& path, std::string_view contents, bool* exists) {
  if (exists) *exists = false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (exists) *exists = errno == EEXIST;
    return false;
  }
  bool ok = write_all(fd, contents) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(path.c_str());
    return false;
  }
  sync_directory(directory_of(path));
  return true;
}

std::string resolve_links(const std::string& path) {
  constexpr int kMaxLinks = 40;  // as many as the kernel follows in one path
  std::string current = path;
  for (int followed = 0; followed <= kMaxLinks; ++followed) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return {};
    target.resize(static_cast<std::size_t>(length));
    current = target.front() == '/' ? target : folder_prefix(current) + target;
  }
  return {};
}

bool may_replace_file(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) return false;
  // The effective ids decide, as they will for the write. Root passes the permission bits but
  // not an immutable flag or a read-only file system.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool entry_exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool directory_is_writable(const std::string& directory) {
  return ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool create_private_directories(const std::string& directory) {
  struct stat info;
  if (::stat(directory.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::size_t slash = directory.rfind('/');
  if (slash != std::string::npos && slash > 0 &&
      !create_private_directories(directory.substr(0, slash))) {
    return false;
  }
  return ::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST;
}

FileLock::FileLock(const std::string& lock_path, const std::function<bool()>& keep_waiting) {
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  // A lock file made by another user may be read-only to this one; a lock needs no more.
  if (fd < 0 && errno == EACCES) fd = ::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  const int operation = keep_waiting ? LOCK_EX | LOCK_NB : LOCK_EX;
  while (::flock(fd, operation) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK && keep_waiting && keep_waiting()) {
      std::this_thread::sleep_for(kLockRetrySpacing);
      continue;
    }
    if (error != EINTR) {
      ::close(fd);
      return;
    }
  }
  handle_ = fd;
}

FileLock::~FileLock() {
  // Closing the file releases the lock.
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
}

std::string current_executable_path() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);  // the name may have been cut off
  }
}

std::string user_history_path() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    // Without HOME, the account's own home folder.
    if (const passwd* account = ::getpwuid(::geteuid())) home = account->pw_dir;
  }
  return xdg_history_path(std::getenv("XDG_DATA_HOME"), home);
}

}  // namespace tarnwick
