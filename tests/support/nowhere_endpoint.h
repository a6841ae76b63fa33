// The leaderboard endpoint of window tests that must not reach any server.
#pragma once

#include "net/http_transport.h"

namespace tarnwick::test_support {

// Nothing listens on the discard port: a request made by mistake fails at once.
inline Endpoint nowhere_endpoint() {
  Endpoint endpoint;
  endpoint.host = "127.0.0.1";
  endpoint.port = 9;
  return endpoint;
}

}  // namespace tarnwick::test_support
