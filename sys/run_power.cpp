/*
 * Makes a run's power requests in order, keeping each answer and, where something is held, the
 * function that gives it back. Release, destruction and move assignment all end in the same loop,
 * which takes a function off the list before running it, so none runs twice.
 */
#include "sys/run_power.h"

#include <utility>

namespace tarnwick {

const char* power_state_name(PowerAnswer::State state) {
  switch (state) {
    case PowerAnswer::State::held:
      return "held";
    case PowerAnswer::State::refused:
      return "refused";
    case PowerAnswer::State::unavailable:
      return "unavailable";
  }
  return "unavailable";
}

RunPowerHold::RunPowerHold(const PowerRequests& requests) {
  for (const auto& request : requests) {
    if (!request) continue;
    PowerGrant grant = request();
    answers_.push_back(std::move(grant.answer));
    if (grant.release) releases_.push_back(std::move(grant.release));
  }
}

RunPowerHold::~RunPowerHold() {
  release();
}

RunPowerHold& RunPowerHold::operator=(RunPowerHold&& other) noexcept {
  if (this != &other) {
    // Overwriting the list without this would lose the functions that give back what this object
    // still holds.
    release();
    releases_ = std::move(other.releases_);
    answers_ = std::move(other.answers_);
    other.releases_.clear();
  }
  return *this;
}

void RunPowerHold::release() {
  // The reverse order: a request made on top of another is given back first.
  while (!releases_.empty()) {
    std::function<void()> give_back = std::move(releases_.back());
    releases_.pop_back();
    give_back();
  }
}

}  // namespace tarnwick
