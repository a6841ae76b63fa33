// What a benchmark run asks of the system's power management while it runs: its threads at full
// speed (on Windows, out of power throttling, which may move a covered or minimised program's
// threads to efficiency cores at a lower clock) and the machine awake. One file per platform.
#pragma once

#include <functional>
#include <vector>

namespace tarnwick {

// The two requests, each made (true) at the start of a run and withdrawn (false) at its end.
// Each returns whether the system accepted it. Empty functions ask nothing.
struct PowerRequests {
  std::function<bool(bool)> full_speed;  // opt out of power throttling / give the choice back
  std::function<bool(bool)> stay_awake;  // keep the system from sleeping / allow it again
};

// This system's requests: on Windows SetProcessInformation(ProcessPowerThrottling) and
// SetThreadExecutionState; elsewhere none.
PowerRequests system_power_requests();

// Holds both requests from construction to destruction (on the same thread, which the
// keep-awake request belongs to).
class RunPowerHold {
 public:
  explicit RunPowerHold(const PowerRequests& requests);
  ~RunPowerHold();
  RunPowerHold(const RunPowerHold&) = delete;
  RunPowerHold& operator=(const RunPowerHold&) = delete;

  bool full_speed_accepted() const { return full_speed_; }
  bool stay_awake_accepted() const { return stay_awake_; }

 private:
  const PowerRequests& requests_;
  bool full_speed_ = false;
  bool stay_awake_ = false;
};

}  // namespace tarnwick
