// The leaderboard server of the shipped programs, fixed at build time (net/CMakeLists.txt), the
// same whichever transport carries the requests.
#include "net/http_transport.h"

namespace tarnwick {

Endpoint leaderboard_endpoint() {
  return Endpoint{TARNWICK_LEADERBOARD_HOST, 443, TARNWICK_LEADERBOARD_CA_FILE};
}

}  // namespace tarnwick
