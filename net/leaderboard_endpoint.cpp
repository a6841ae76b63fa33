// The leaderboard server of the shipped programs, fixed at build time (net/CMakeLists.txt), the
// same whichever transport carries the requests: port 443, another only in a package built to
// test against a server on loopback.
#include "net/http_transport.h"

namespace tarnwick {

Endpoint leaderboard_endpoint() {
  return Endpoint{TARNWICK_LEADERBOARD_HOST, TARNWICK_LEADERBOARD_PORT,
                  TARNWICK_LEADERBOARD_CA_FILE};
}

}  // namespace tarnwick
