// Test programs started as child processes (POSIX): fork, the output into files, exec.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test_support {

struct ChildSetup {
  // The program first (a path, or a bare name looked up in PATH), then its arguments.
  std::vector<std::string> argv;
  // Files that receive its stdout and its stderr, truncated first; empty: /dev/null. The same
  // file for both gets both in the order they are written.
  std::filesystem::path out;
  std::filesystem::path err;
  std::optional<std::vector<std::string>> environment;  // "NAME=value" each; none: inherited
  std::filesystem::path working_folder;                 // empty: the test's own
  // Runs in the child just before exec (to drop privileges or hand over a descriptor, say; only
  // async-signal-safe calls); false ends it with 126.
  std::function<bool()> before_exec;
};

// The child's exit status, or 128 + the signal that ended it, and what it wrote.
struct ChildOutcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// One started program. Whatever still runs when the object goes is killed and reaped.
class ChildProcess {
 public:
  explicit ChildProcess(ChildSetup setup);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void send(int signal_number);
  // Waits for the end: the exit status, or 128 + the signal that ended it.
  int wait_for_exit();
  // The same, or nothing when the program still runs after `limit`.
  std::optional<int> wait_for_exit_within(std::chrono::milliseconds limit);
  // Waits for the end and reads both files.
  ChildOutcome finish();
  std::string out() const;
  std::string err() const;

 private:
  ChildSetup setup_;
  pid_t pid_ = -1;
};

// Starts the program and waits for it.
ChildOutcome run_to_end(ChildSetup setup);

// This process's environment with `changes` made ("NAME" -> value), as ChildSetup::environment.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes);

// The variables of this environment that sanitizer builds need in a child with an environment
// of its own ("ASAN_OPTIONS=...", "UBSAN_OPTIONS=..."), those that are set.
std::vector<std::string> sanitizer_environment();

}  // namespace tarnwick::test_support
