// A reference that no image has, for every workload, custom ones included: tarnwick-cli linked
// with it sees each run's image as wrong, as it would on a processor that computes wrongly; so
// does a test window linked with it.
#include "bench/image_check.h"

namespace tarnwick {

std::optional<std::string> expected_image_sha256(Workload) {
  return std::string(64, '0');
}

}  // namespace tarnwick
