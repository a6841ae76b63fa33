// What a benchmark run asks of the system's power management while it runs, and what the system
// answered: the machine kept from sleeping, in the window also the screen kept on, and on
// Windows the process out of power throttling (which may move a covered or minimised program's
// threads to efficiency cores at a lower clock). One file per platform.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarnwick {

// The system's answer to one request.
struct PowerAnswer {
  enum class State {
    held,         // the system holds it until it is given back
    refused,      // the system said no (a policy, an SSH session, no permission)
    unavailable,  // nothing to ask: no bus, no login manager, no such call on this system
  };
  std::string request;  // "sleep", "display" or "full speed"
  State state = State::unavailable;
  std::string detail;  // why it was refused or unavailable, or what it set aside; may be empty

  bool held() const { return state == State::held; }
};

// "held", "refused" or "unavailable".
const char* power_state_name(PowerAnswer::State state);

// One request made: the system's answer, and how to give back what it holds.
struct PowerGrant {
  PowerAnswer answer;
  std::function<void()> release;  // empty when nothing is held
};

// The requests of a run in the order they are made; each is made once at its start.
using PowerRequests = std::vector<std::function<PowerGrant()>>;

// What a run keeps awake: the machine, or (the window) the machine and its screen.
enum class PowerScope { machine, machine_and_display };

// This system's requests. Linux: a logind "sleep:idle" inhibitor on the system bus, and for the
// display org.freedesktop.ScreenSaver.Inhibit on the session bus, through sd-bus, never asking
// for interactive authorization. Windows: SetThreadExecutionState (ES_SYSTEM_REQUIRED, with
// ES_DISPLAY_REQUIRED for the display) on the calling thread, and SetProcessInformation
// (ProcessPowerThrottling) for full speed, which gives back exactly the state it found.
PowerRequests system_power_requests(PowerScope scope);

// Holds a run's requests: makes each in order at construction and gives them back in the
// reverse order when released or destroyed, on the thread that made them (Windows keeps the
// execution state per thread). Owns everything it needs to give them back.
class RunPowerHold {
 public:
  explicit RunPowerHold(const PowerRequests& requests);
  ~RunPowerHold();
  RunPowerHold(RunPowerHold&& other) noexcept = default;
  RunPowerHold& operator=(RunPowerHold&& other) noexcept;
  RunPowerHold(const RunPowerHold&) = delete;
  RunPowerHold& operator=(const RunPowerHold&) = delete;

  // Gives everything back now; the answers stay.
  void release();

  // The answer to each request, in the order they were made.
  const std::vector<PowerAnswer>& answers() const { return answers_; }

 private:
  std::vector<std::function<void()>> releases_;  // in the order made
  std::vector<PowerAnswer> answers_;
};

}  // namespace tarnwick
