// Test programs started as child processes (POSIX): fork, the output into files, exec.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test_support {

struct ChildSetup {
  std::vector<std::string> argv;  // the program's path first, then its arguments
  std::filesystem::path out;      // file that receives its stdout, truncated first
  std::filesystem::path err;      // and its stderr
  std::optional<std::vector<std::string>> environment;  // "NAME=value" each; none: inherited
  std::filesystem::path working_folder;                 // empty: the test's own
  // Runs in the child just before exec (to drop privileges, say); false ends it with 126.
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

// The variables of this environment that sanitizer builds need in a child with an environment
// of its own ("ASAN_OPTIONS=...", "UBSAN_OPTIONS=..."), those that are set.
std::vector<std::string> sanitizer_environment();

}  // namespace tarnwick::test_support
