// The tarnwick-leaderboard program run by a test, its output in files of a scratch folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace tarnwick::test_support {

// The program's command line with its output in files of `dir`.
ChildSetup program_setup(const TempFolder& dir, const std::vector<std::string>& args);

// One run of the program; killed if it still runs when the object goes.
class ServerProcess {
 public:
  ServerProcess(const TempFolder& dir, const std::vector<std::string>& args)
      : child_(program_setup(dir, args)) {}
  // The same from a setup of the test's own (another environment, say).
  explicit ServerProcess(ChildSetup setup) : child_(std::move(setup)) {}

  // The port from the "serving" line, once it appears (0 after ten seconds without it).
  uint16_t wait_until_serving();
  void send(int signal_number) { child_.send(signal_number); }
  pid_t pid() const { return child_.pid(); }
  // The exit status, or 128 + the signal that ended it.
  int wait_for_exit() { return child_.wait_for_exit(); }
  // The same, or nothing when the program still runs after `limit`.
  std::optional<int> wait_for_exit_within(std::chrono::milliseconds limit) {
    return child_.wait_for_exit_within(limit);
  }
  std::string out() const { return child_.out(); }
  std::string err() const { return child_.err(); }

 private:
  ChildProcess child_;
};

}  // namespace tarnwick::test_support
