// A run's power requests on Windows: out of power throttling (execution speed) for the whole
// process, and the system kept awake by the run thread.
#include <windows.h>

#include "sys/run_power.h"

namespace tarnwick {

namespace {

// ControlMask names the policy the process takes over; StateMask 0 within it turns throttling
// off. Both 0 give the decision back to the system.
bool set_full_speed(bool on) {
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  state.ControlMask = on ? PROCESS_POWER_THROTTLING_EXECUTION_SPEED : 0;
  state.StateMask = 0;
  return SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state) !=
         0;
}

// The previous state, which the call returns, is 0 only on failure.
bool set_stay_awake(bool on) {
  const EXECUTION_STATE flags = on ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS;
  return SetThreadExecutionState(flags) != 0;
}

}  // namespace

PowerRequests system_power_requests() {
  return {set_full_speed, set_stay_awake};
}

}  // namespace tarnwick
