// window-cost TINY-PROGRAM CLI-PROGRAM [ROUNDS]: what the window costs the benchmark it shows.
// Under a private X server (no vertical sync, as on a covered window) it runs the quick
// workload (480 x 270, 16 samples) multi-core in the window, with and without frame pacing,
// and with tarnwick-cli, in interleaved rounds. It reports the window thread's share of one
// core during the run and the median scores.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "history/result_history.h"
#include "tests/ui/e2e/window_layout.h"
#include "tests/ui/e2e/x_session.h"

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// User plus system time of thread `tid` of `pid`, in clock ticks.
long thread_ticks(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

struct WindowRun {
  double window_share = 0;  // window thread CPU time / wall time of the run
  int score = 0;
};

WindowRun run_window(const XServer& x, const std::string& program, bool pacing) {
  TempFolder folder(pacing ? "cost-paced" : "cost-unpaced");
  WindowProgram window(x, program, folder.path(),
                       {{"TARNWICK_TEST_SIZE", "480x270"},
                        {"TARNWICK_TEST_SAMPLES", "16"},
                        {"TARNWICK_TEST_PACING", pacing ? "on" : "off"}});
  if (window.wait_for_window().empty()) throw std::runtime_error("no window");
  std::this_thread::sleep_for(1000ms);
  const Screenshot shot = window.screenshot();
  const auto columns = find_columns(shot, 160, 90);
  if (!columns) throw std::runtime_error("no columns");
  const auto buttons = find_buttons(shot, *columns, kTealButton);
  if (buttons.size() != 2) throw std::runtime_error("no run buttons");

  // The main thread of the program is the window thread: its thread id is the process id.
  const long before = thread_ticks(window.pid(), window.pid());
  const auto start = std::chrono::steady_clock::now();
  window.click(columns->left.middle(), buttons[1].middle());
  const std::string history = (window.folder() / "history.json").string();
  for (;;) {
    std::this_thread::sleep_for(50ms);
    ResultHistory stored(history);
    stored.load();
    if (!stored.runs().empty()) {
      const long after = thread_ticks(window.pid(), window.pid());
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      WindowRun run;
      run.window_share = (after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
      run.score = stored.runs()[0].score;
      window.close();
      window.wait_exit(10000ms);
      return run;
    }
  }
}

int run_cli(const std::string& cli) {
  std::string out;
  if (run_program({cli, "run", "multi", "--quick", "--json"}, &out) != 0) {
    throw std::runtime_error("tarnwick-cli failed");
  }
  return nlohmann::json::parse(out).at("score").get<int>();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window-cost TINY-PROGRAM CLI-PROGRAM [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  XServer x;
  std::vector<double> paced_share, unpaced_share, paced_score, unpaced_score, cli_score;
  for (int round = 1; round <= rounds; ++round) {
    const WindowRun unpaced = run_window(x, argv[1], false);
    const WindowRun paced = run_window(x, argv[1], true);
    const int cli = run_cli(argv[2]);
    std::printf("round %d: window without pacing %.1f %% of a core, score %d; with pacing %.1f %%, "
                "score %d; tarnwick-cli score %d\n",
                round, unpaced.window_share * 100, unpaced.score, paced.window_share * 100,
                paced.score, cli);
    std::fflush(stdout);
    unpaced_share.push_back(unpaced.window_share * 100);
    paced_share.push_back(paced.window_share * 100);
    unpaced_score.push_back(unpaced.score);
    paced_score.push_back(paced.score);
    cli_score.push_back(cli);
  }
  const double cli = median(cli_score);
  std::printf("\nmedians over %d rounds (multi-core, 480 x 270, 16 samples):\n", rounds);
  std::printf("  window thread, no pacing:  %5.1f %% of one core, score %.0f (%+.1f %% against the cli)\n",
              median(unpaced_share), median(unpaced_score), (median(unpaced_score) / cli - 1) * 100);
  std::printf("  window thread, pacing:     %5.1f %% of one core, score %.0f (%+.1f %% against the cli)\n",
              median(paced_share), median(paced_score), (median(paced_score) / cli - 1) * 100);
  std::printf("  tarnwick-cli:                              score %.0f\n", cli);
  return 0;
}
