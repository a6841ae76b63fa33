// The history's file steps on Windows. Paths are narrow text in the system's ANSI code page, as
// GetModuleFileNameA gives them, and are widened for the file functions.
#include <windows.h>
// windows.h first: shlobj.h needs its types.
#include <shlobj.h>

#include <cstdio>
#include <ctime>

#include "history/history_file.h"
#include "history/history_location.h"

namespace tarnwick {

const char kPathSeparators[] = "\\/";
const char kLineEnd[] = "\r\n";

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int units =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), units);
  return result;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), bytes,
                      nullptr, nullptr);
  return result;
}

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A handle closed when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now; false when the close failed (data not written).
  bool close() {
    const bool ok = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

// How often a lock held elsewhere is tried again when the caller may give up waiting.
constexpr DWORD kLockRetryMilliseconds = 50;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

ReadResult read_whole_file(const std::string& path, std::string& contents) {
  contents.clear();
  Handle file(CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return is_missing(GetLastError()) ? ReadResult::kMissing : ReadResult::kFailed;
  }
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      contents.clear();
      return ReadResult::kFailed;
    }
    if (got == 0) return ReadResult::kRead;
    contents.append(buffer, got);
  }
}

bool replace_file(const std::string& path, std::string_view contents,
                  const std::function<bool()>& before_replace) {
  // One temporary name per process: saves of one history never overlap, and another process
  // writing the same history uses its own name.
  const std::wstring temporary = wide(path + ".tmp-" + std::to_string(GetCurrentProcessId()));
  Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  bool ok = write_all(file.get(), contents) && FlushFileBuffers(file.get());
  ok = file.close() && ok;
  ok = ok && (!before_replace || before_replace());
  // A read-only file is left alone: it says that nobody is to change it.
  const std::wstring target = wide(path);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  ok = ok && (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY));
  // Replaces the old file in one step, and returns only once the move is on disk.
  ok = ok && MoveFileExW(temporary.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
}

std::tm local_calendar(std::time_t time) {
  std::tm local{};
  if (localtime_s(&local, &time) != 0) return std::tm{};
  return local;
}

bool keep_unreadable_file(const std::string& path, std::time_t now, std::string* kept_path) {
  if (kept_path) kept_path->clear();
  const std::wstring from = wide(path);
  if (GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return is_missing(GetLastError());
  }

  const std::tm local = local_calendar(now);
  constexpr int kMaxAttempts = 1000;
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const std::string candidate = kept_copy_name(path, "unreadable", local, attempt);
    const std::wstring to = wide(candidate);
    // A second name keeps the file at `path` too; where the volume has no hard links, the file
    // is moved. Neither ever replaces an earlier kept copy.
    bool kept = CreateHardLinkW(to.c_str(), from.c_str(), nullptr) != 0;
    DWORD error = kept ? ERROR_SUCCESS : GetLastError();
    if (!kept && error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      kept = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
      error = kept ? ERROR_SUCCESS : GetLastError();
    }
    if (kept) {
      if (kept_path) *kept_path = candidate;
      return true;
    }
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

bool write_new_file(const std::string& path, std::string_view contents, bool* exists) {
  if (exists) *exists = false;
  const std::wstring name = wide(path);
  Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (exists) *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return false;
  }
  bool ok = write_all(file.get(), contents) && FlushFileBuffers(file.get());
  ok = file.close() && ok;
  if (!ok) DeleteFileW(name.c_str());
  return ok;
}

std::string resolve_links(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return path;
  }
  // A symbolic link: the file it finally names, as the system resolves it.
  Handle file(CreateFileW(wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return {};
  std::wstring target(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file.get(), target.data(), static_cast<DWORD>(target.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < target.size()) {
      target.resize(length);
      break;
    }
    target.resize(length + 1);
  }
  if (target.starts_with(L"\\\\?\\UNC\\")) {
    target = L"\\\\" + target.substr(8);
  } else if (target.starts_with(L"\\\\?\\")) {
    target = target.substr(4);
  }
  return narrow(target);
}

bool may_replace_file(const std::string& path) {
  const std::wstring name = wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return is_missing(GetLastError());
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
  // The file's permissions decide, as they will for the replacement.
  Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() || GetLastError() == ERROR_SHARING_VIOLATION;
}

bool entry_exists(const std::string& path) {
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool directory_is_writable(const std::string& directory) {
  // Windows has no cheap access check that honours every rule of the file system: try it.
  const std::string probe =
      directory + "\\.tarnwick-write-check-" + std::to_string(GetCurrentProcessId());
  Handle file(CreateFileW(wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return file.valid();
}

bool create_private_directories(const std::string& directory) {
  const DWORD attributes = GetFileAttributesW(wide(directory).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const size_t separator = directory.find_last_of(kPathSeparators);
  // Stops at a drive ("C:") or the root.
  if (separator != std::string::npos && separator > 0 && directory[separator - 1] != ':' &&
      !create_private_directories(directory.substr(0, separator))) {
    return false;
  }
  // The user's own data folder is private already; the new folder inherits its permissions.
  return CreateDirectoryW(wide(directory).c_str(), nullptr) ||
         GetLastError() == ERROR_ALREADY_EXISTS;
}

FileLock::FileLock(const std::string& lock_path, const std::function<bool()>& keep_waiting) {
  // A lock file made by another user may be read-only to this one; a lock needs no more.
  HANDLE file = CreateFileW(wide(lock_path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    file = CreateFileW(wide(lock_path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) return;
  // Without keep_waiting: waits until no other handle holds the lock, in this process or
  // another. With it: tries, and tries again while the caller keeps waiting.
  const DWORD flags =
      LOCKFILE_EXCLUSIVE_LOCK | (keep_waiting ? LOCKFILE_FAIL_IMMEDIATELY : DWORD{0});
  for (;;) {
    OVERLAPPED whole{};
    if (LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole)) break;
    if (GetLastError() == ERROR_LOCK_VIOLATION && keep_waiting && keep_waiting()) {
      Sleep(kLockRetryMilliseconds);
      continue;
    }
    CloseHandle(file);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

FileLock::~FileLock() {
  if (handle_ == kNoHandle) return;
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED whole{};
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(file);
}

std::string current_executable_path() {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);  // the name was cut off
  }
}

std::string user_history_path() {
  PWSTR folder = nullptr;
  std::string path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
    path = narrow(folder) + "\\Tarnwick\\history.json";
  }
  CoTaskMemFree(folder);
  return path;
}

}  // namespace tarnwick
