// The test window: a tiny workload that finishes in seconds, and a leaderboard server that the
// end-to-end tests start on loopback (TARNWICK_TEST_SERVER "host:port", TARNWICK_TEST_CA_FILE).
// The shipped window reads no environment; only this test build does.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/server_address.h"
#include "ui/run_profile.h"

namespace tarnwick {

BenchmarkConfig run_config(int32_t threads) {
  BenchmarkConfig config;
  config.width = 192;
  config.height = 108;
  config.samples_per_pixel = 2;
  config.thread_count = threads;
  if (const char* samples = std::getenv("TARNWICK_TEST_SAMPLES")) {
    config.samples_per_pixel = std::atoi(samples);
  }
  if (const char* size = std::getenv("TARNWICK_TEST_SIZE")) {
    std::sscanf(size, "%dx%d", &config.width, &config.height);
  }
  return config;
}

Endpoint leaderboard_target() {
  Endpoint endpoint;
  endpoint.host = "127.0.0.1";
  endpoint.port = 9;  // discard: nothing listens, every request fails fast
  if (const char* ca = std::getenv("TARNWICK_TEST_CA_FILE")) endpoint.ca_file = ca;
  if (const char* server = std::getenv("TARNWICK_TEST_SERVER")) {
    endpoint = parse_server_address(server, endpoint);
  }
  return endpoint;
}

bool frame_pacing_enabled() {
  const char* pacing = std::getenv("TARNWICK_TEST_PACING");
  return pacing == nullptr || std::string(pacing) != "off";
}

bool renderer_yield_enabled() {
  const char* yield = std::getenv("TARNWICK_TEST_RENDERER_YIELD");
  return yield == nullptr || std::string(yield) != "off";
}

bool idle_rest_enabled() {
  const char* rest = std::getenv("TARNWICK_TEST_IDLE_REST");
  return rest == nullptr || std::string(rest) != "off";
}

// TARNWICK_TEST_SOFTWARE_PACING=on: a hardware driver's frames paced like a software adapter's.
bool software_pacing_forced() {
  const char* forced = std::getenv("TARNWICK_TEST_SOFTWARE_PACING");
  return forced != nullptr && std::string(forced) == "on";
}

}  // namespace tarnwick
