#include "sys/run_power.h"

namespace tarnwick {

RunPowerHold::RunPowerHold(const PowerRequests& requests) : requests_(requests) {
  if (requests_.full_speed) full_speed_ = requests_.full_speed(true);
  if (requests_.stay_awake) stay_awake_ = requests_.stay_awake(true);
}

RunPowerHold::~RunPowerHold() {
  // Withdrawn in the reverse order, whether or not the system accepted them.
  if (requests_.stay_awake) requests_.stay_awake(false);
  if (requests_.full_speed) requests_.full_speed(false);
}

}  // namespace tarnwick
