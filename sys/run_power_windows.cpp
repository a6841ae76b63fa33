// A run's power requests on Windows: the system (and for the window the display) kept on by the
// calling thread's execution state, and the process out of power throttling. Each gives back
// exactly the state it found.
#include <windows.h>

#include <string>

#include "sys/power_settings.h"
#include "sys/run_power.h"

namespace tarnwick {

namespace {

std::string error_text(const char* call) {
  return std::string(call) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// SetThreadExecutionState with `flags` on the calling thread; given back by setting the state it
// replaced (the state of a request made before it, or none).
PowerGrant keep_on(const char* request, EXECUTION_STATE flags) {
  PowerGrant grant;
  grant.answer.request = request;
  const EXECUTION_STATE before = SetThreadExecutionState(ES_CONTINUOUS | flags);
  // The previous state, which the call returns, is 0 only on failure.
  if (before == 0) {
    grant.answer.state = PowerAnswer::State::refused;
    grant.answer.detail = "SetThreadExecutionState failed";
    return grant;
  }
  grant.answer.state = PowerAnswer::State::held;
  grant.release = [before] {
    SetThreadExecutionState((before & ES_CONTINUOUS) != 0 ? before : ES_CONTINUOUS);
  };
  return grant;
}

PowerGrant keep_system_awake() {
  return keep_on("sleep", ES_SYSTEM_REQUIRED);
}

// Made after keep_system_awake, so the system stays required with the display.
PowerGrant keep_display_on() {
  return keep_on("display", ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
}

// Execution-speed throttling turned off for the process: the policy taken over (ControlMask)
// and its state cleared (StateMask), every other policy left as it was. Given back by setting
// the state read before; where Windows cannot say what that was (before Windows 11, under Wine),
// by giving the execution-speed decision back to the system, which is all the request changed.
PowerGrant full_speed() {
  PowerGrant grant;
  grant.answer.request = "full speed";
  const std::optional<ProcessThrottling> before = read_process_throttling();
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  state.ControlMask = before ? before->control_mask : 0;
  state.StateMask = before ? before->state_mask : 0;
  state.ControlMask |= PROCESS_POWER_THROTTLING_EXECUTION_SPEED;
  state.StateMask &= ~static_cast<ULONG>(PROCESS_POWER_THROTTLING_EXECUTION_SPEED);
  if (!SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state)) {
    grant.answer.state = PowerAnswer::State::refused;
    grant.answer.detail = error_text("SetProcessInformation(ProcessPowerThrottling)");
    return grant;
  }
  grant.answer.state = PowerAnswer::State::held;
  if (before && before->efficiency_mode()) {
    grant.answer.detail = "Efficiency mode set aside for the run";
  }
  grant.release = [before] {
    PROCESS_POWER_THROTTLING_STATE back{};
    back.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    back.ControlMask = before ? before->control_mask : 0;
    back.StateMask = before ? before->state_mask : 0;
    SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &back, sizeof back);
  };
  return grant;
}

}  // namespace

PowerRequests system_power_requests(PowerScope scope) {
  PowerRequests requests = {full_speed, keep_system_awake};
  if (scope == PowerScope::machine_and_display) requests.push_back(keep_display_on);
  return requests;
}

}  // namespace tarnwick
