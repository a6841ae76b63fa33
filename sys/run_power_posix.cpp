// Linux asks nothing: no per-process throttling of this kind exists, and the machine's sleep
// policy is the desktop's (see README).
#include "sys/run_power.h"

namespace tarnwick {

PowerRequests system_power_requests() {
  return {};
}

}  // namespace tarnwick
