/*
 * Runs the leaderboard program as a child process and learns its port from its log. The
 * constructor returns as soon as the child is started, so a test calls wait_until_serving before
 * it connects. The log path is the link between the two: the child's stderr goes there and the
 * wait reads it back.
 */
#include "tests/support/leaderboard_server.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "tests/support/eventually.h"

namespace tarnwick::test_support {

LeaderboardServer::LeaderboardServer(const std::string& program,
                                     const std::filesystem::path& folder,
                                     const std::string& cert_file, const std::string& key_file)
    : log_(folder / "server.log") {
  std::filesystem::create_directories(folder);
  // The tests' small images score far above what the official one can: no ceiling.
  ChildSetup setup;
  setup.argv = {program,
                "--db",
                (folder / "leaderboard.db").string(),
                "--port",
                "0",
                "--cert",
                cert_file,
                "--key",
                key_file,
                "--max-score-per-thread",
                "0"};
  setup.err = log_;
  server_.emplace(std::move(setup));
}

LeaderboardServer::~LeaderboardServer() {
  // The destructor waits without a limit, so the child has to end on SIGTERM.
  server_->send(SIGTERM);
  server_->wait_for_exit();
}

uint16_t LeaderboardServer::wait_until_serving() const {
  uint16_t port = 0;
  eventually(
      [&] {
        // Opened afresh on each look, since the child is still writing to it.
        std::ifstream in(log_);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const size_t at = text.find("/api.php");
        if (text.find("serving ") == std::string::npos || at == std::string::npos) return false;
        // The digits after the last colon before the path: ":4711/api.php" gives 4711, as stoi
        // stops at the slash.
        port = static_cast<uint16_t>(std::stoi(text.substr(text.rfind(':', at) + 1)));
        return true;
      },
      std::chrono::milliseconds(10000));
  return port;
}

}  // namespace tarnwick::test_support
