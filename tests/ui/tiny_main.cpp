// The test window: a tiny workload that finishes in seconds, and a leaderboard server that the
// end-to-end tests start on loopback (TARNWICK_TEST_SERVER "host:port", TARNWICK_TEST_CA_FILE).
// With TARNWICK_TEST_FRAME_FILE it writes the number of frames drawn so far into that file after
// each frame, so a test can tell that the window keeps drawing. The shipped window reads no
// environment; only this test program does.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/shell.h"
#include "net/server_address.h"
#include "ui/run_profile.h"

namespace tarnwick {
namespace {

bool switched_off(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string(value) == "off";
}

RunProfile tiny_profile() {
  RunProfile profile;
  profile.workload = reduced_config(192, 108, 2);
  // No known image: only a test window linked with a reference of its own checks one.
  profile.workload_kind = Workload::custom;
  if (const char* samples = std::getenv("TARNWICK_TEST_SAMPLES")) {
    profile.workload.samples_per_pixel = std::atoi(samples);
  }
  if (const char* size = std::getenv("TARNWICK_TEST_SIZE")) {
    std::sscanf(size, "%dx%d", &profile.workload.width, &profile.workload.height);
  }

  Endpoint endpoint;
  endpoint.host = "127.0.0.1";
  endpoint.port = 9;  // discard: nothing listens, every request fails fast
  if (const char* ca = std::getenv("TARNWICK_TEST_CA_FILE")) endpoint.ca_file = ca;
  if (const char* server = std::getenv("TARNWICK_TEST_SERVER")) {
    endpoint = parse_server_address(server, endpoint);
  }
  profile.leaderboard = endpoint;

  profile.frame_pacing = !switched_off("TARNWICK_TEST_PACING");
  profile.renderer_yield = !switched_off("TARNWICK_TEST_RENDERER_YIELD");
  profile.idle_rest = !switched_off("TARNWICK_TEST_IDLE_REST");
  // TARNWICK_TEST_SOFTWARE_PACING=on: a hardware driver's frames paced like a software adapter's.
  const char* software_pacing = std::getenv("TARNWICK_TEST_SOFTWARE_PACING");
  profile.software_pacing = software_pacing != nullptr && std::string(software_pacing) == "on";

  if (const char* frame_file = std::getenv("TARNWICK_TEST_FRAME_FILE")) {
    const std::shared_ptr<std::FILE> file(std::fopen(frame_file, "w"), [](std::FILE* f) {
      if (f != nullptr) std::fclose(f);
    });
    if (file) {
      profile.frame_drawn = [file, frames = 0L]() mutable {
        std::rewind(file.get());
        std::fprintf(file.get(), "%ld\n", ++frames);
        std::fflush(file.get());
      };
    }
  }
  return profile;
}

}  // namespace
}  // namespace tarnwick

int main() {
  return tarnwick::run_window(tarnwick::tiny_profile());
}
