// tarnwick-leaderboard of the Linux build as a child process for the window tests: on a free
// loopback port over HTTPS with the given certificate and key, its database and log in a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace tarnwick::test_support {

class LeaderboardServer {
 public:
  // Starts `program` with its database and log in `folder` (created if missing).
  LeaderboardServer(const std::string& program, const std::filesystem::path& folder,
                    const std::string& cert_file, const std::string& key_file);
  ~LeaderboardServer();  // SIGTERM, then waits for the child
  LeaderboardServer(const LeaderboardServer&) = delete;
  LeaderboardServer& operator=(const LeaderboardServer&) = delete;

  // The port from the server's "serving" line, 0 when it did not start within 10 s.
  uint16_t wait_until_serving() const;

 private:
  std::filesystem::path log_;
  std::optional<ChildProcess> server_;
};

}  // namespace tarnwick::test_support
