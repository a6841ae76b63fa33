// Busy-looping child processes for tests that need other load beside a run.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace tarnwick::test_support {

// Forks `count` children that spin until the object goes; they are then killed and reaped.
class BusyChildren {
 public:
  explicit BusyChildren(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        // A side effect in every pass: an empty endless loop may be compiled away.
        volatile uint64_t spins = 0;
        while (true) spins = spins + 1;
      }
      if (pid < 0) continue;  // never kill(-1) or kill(0) later
      pids_.push_back(pid);
    }
  }
  BusyChildren(const BusyChildren&) = delete;
  BusyChildren& operator=(const BusyChildren&) = delete;
  ~BusyChildren() {
    for (const pid_t pid : pids_) kill(pid, SIGKILL);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

  // The children, as they were started.
  const std::vector<pid_t>& pids() const { return pids_; }

 private:
  std::vector<pid_t> pids_;
};

}  // namespace tarnwick::test_support
