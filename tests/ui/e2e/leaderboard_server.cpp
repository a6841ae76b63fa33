/*
 * Runs the leaderboard program as a child process: the constructor forks it with its log in the
 * given folder, wait_until_serving polls that log for the port, and the destructor stops it.
 */
#include "tests/ui/e2e/leaderboard_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // Both strings are built before the fork, so the child allocates no memory for them before
  // execl.
  const std::string db = (folder / "leaderboard.db").string();
  const std::string log = log_.string();
  pid_ = fork();
  if (pid_ == 0) {
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    // The tests' small images score far above what the official one can: no ceiling.
    execl(program.c_str(), program.c_str(), "--db", db.c_str(), "--port", "0", "--cert",
          cert_file.c_str(), "--key", key_file.c_str(), "--max-score-per-thread", "0",
          static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    _exit(127);
  }
}

LeaderboardServer::~LeaderboardServer() {
  // After a failed fork pid_ is -1, and kill(-1) would signal every process it may.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

uint16_t LeaderboardServer::wait_until_serving() const {
  // Stays 0 if no address is logged within 10 s.
  uint16_t port = 0;
  eventually(
      [&] {
        std::ifstream in(log_);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const size_t at = text.find("/api.php");
        if (text.find("serving ") == std::string::npos || at == std::string::npos) return false;
        // From ":40123/api.php" the last colon before the path gives 40123, as stoi stops at the
        // slash.
        port = static_cast<uint16_t>(std::stoi(text.substr(text.rfind(':', at) + 1)));
        return true;
      },
      std::chrono::milliseconds(10000));
  return port;
}

}  // namespace tarnwick::test_support
