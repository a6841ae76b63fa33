/*
 * Starts runs of the leaderboard program with output files of their own, and learns a run's port
 * by polling its error output.
 */
#include "tests/server/server_process.h"

#include <chrono>
#include <thread>

#include "tests/support/time_scale.h"

namespace tarnwick::test_support {

ChildSetup program_setup(const TempFolder& dir, const std::vector<std::string>& args) {
  static int count = 0;
  ChildSetup setup;
  setup.argv = {TARNWICK_LEADERBOARD_PROGRAM};
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  // The count is shared by all calls, so two runs in one folder get out-1 and out-2.
  setup.out = dir.file("out-" + std::to_string(++count));
  setup.err = setup.out.string() + ".err";
  return setup;
}

uint16_t ServerProcess::wait_until_serving() {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + scaled(10s);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = err();
    const size_t at = text.find("/api.php");
    if (text.find("serving ") != std::string::npos && at != std::string::npos) {
      // The path follows the port, so the digits are complete once it appears: ":8080/api.php"
      // gives 8080, as stoi stops at the slash.
      return static_cast<uint16_t>(std::stoi(text.substr(text.rfind(':', at) + 1)));
    }
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

}  // namespace tarnwick::test_support
