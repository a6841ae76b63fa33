// wine-window-cost TINY.exe CLI.exe WINE-PREFIX [ROUNDS]: what the Windows window costs, under
// Wine on a private X server (Wine's Direct3D over Mesa's software rasteriser, no vertical sync).
// In interleaved rounds: the idle window's share of one core (the whole program, 10 s), and the
// quick workload (480 x 270, 16 samples) multi-core in the window, with and without frame
// pacing, against tarnwick-cli.exe: median scores. WINE-PREFIX is copied once for the
// measurement and removed after it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "history/result_history.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_checks.h"
#include "tests/support/window_layout.h"
#include "tests/support/x_session.h"

using namespace tarnwick;
using namespace tarnwick::test_support;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTitle = "Tarnwick v1.2 - CPU Benchmark";

// User plus system time of a process, all its threads, in clock ticks.
long process_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  long utime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) return utime + std::stol(field);
  }
  return -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Session {
  const XServer& x;
  std::string program;
  std::string prefix;

  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
    extra["WINEPREFIX"] = prefix;
    extra["WINEDEBUG"] = "-all";
    extra["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
    extra["DISPLAY"] = x.display();
    return extra;
  }
};

// The window, started and showing its three run buttons; throws when it does not.
struct Started {
  std::unique_ptr<TempFolder> folder;
  std::unique_ptr<WindowProgram> window;
  Columns columns;
  std::vector<Span> buttons;
};

Started start(const Session& s, const std::map<std::string, std::string>& extra) {
  Started started;
  started.folder = std::make_unique<TempFolder>("wine-cost");
  started.window =
      std::make_unique<WindowProgram>(s.x, s.program, started.folder->path(), s.env(extra),
                                      std::vector<std::string>{"wine"}, kTitle);
  if (started.window->wait_for_window(90s).empty()) throw std::runtime_error("no window");
  int x = 0, y = 0, width = 0, height = 0;
  if (!started.window->geometry(x, y, width, height)) throw std::runtime_error("no geometry");
  const std::optional<IdleWindow> idle =
      wait_until_idle(*started.window, x, y, width, height, 90000ms, 500ms);
  if (!idle) throw std::runtime_error("no run buttons");
  started.columns = idle->columns;
  // The two teal buttons, Single-Core and Multi-Core.
  started.buttons = {idle->buttons[0], idle->buttons[1]};
  return started;
}

void stop(const Session& s, Started& started) {
  started.window->close();
  started.window->wait_exit(20000ms);
  started.window.reset();
  run_program({"wineserver", "-w"}, nullptr, s.env());
}

int run_in_window(const Session& s, bool pacing) {
  Started started = start(s, {{"TARNWICK_TEST_SIZE", "480x270"},
                              {"TARNWICK_TEST_SAMPLES", "16"},
                              {"TARNWICK_TEST_PACING", pacing ? "on" : "off"}});
  started.window->click(started.columns.left.middle(), started.buttons[1].middle());
  const std::string history = (started.window->folder() / "history.json").string();
  for (;;) {
    std::this_thread::sleep_for(100ms);
    ResultHistory stored(history);
    stored.load();
    if (!stored.runs().empty()) {
      const int score = stored.runs()[0].score;
      stop(s, started);
      return score;
    }
  }
}

double idle_share(const Session& s) {
  Started started = start(s, {});
  std::this_thread::sleep_for(3000ms);  // the start-up fetches fail, the moment after passes
  const long before = process_ticks(started.window->pid());
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(10000ms);
  const long after = process_ticks(started.window->pid());
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  stop(s, started);
  return (after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
}

int run_cli(const Session& s, const std::string& cli) {
  // On the same display as the window: the first program of a Wine session decides the display
  // of every later one.
  std::string out;
  if (run_program({"wine", cli, "run", "multi", "--quick", "--json"}, &out, s.env()) != 0) {
    throw std::runtime_error("tarnwick-cli.exe failed");
  }
  return nlohmann::json::parse(out).at("score").get<int>();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: wine-window-cost TINY.exe CLI.exe WINE-PREFIX [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  TempFolder prefix_folder("wine-cost-prefix");
  const std::string prefix = (prefix_folder.path() / "prefix").string();
  if (run_program({"cp", "-a", argv[3], prefix}) != 0) {
    std::fprintf(stderr, "wine-window-cost: cannot copy %s\n", argv[3]);
    return 1;
  }
  XServer x;
  const Session session{x, argv[1], prefix};
  std::vector<double> idle, paced, unpaced, cli;
  for (int round = 1; round <= rounds; ++round) {
    idle.push_back(idle_share(session) * 100);
    paced.push_back(run_in_window(session, true));
    unpaced.push_back(run_in_window(session, false));
    cli.push_back(run_cli(session, argv[2]));
    std::printf("round %d: idle %.1f %%, window %0.f (paced) %0.f (unpaced), cli %0.f\n", round,
                idle.back(), paced.back(), unpaced.back(), cli.back());
    std::fflush(stdout);
  }
  const double c = median(cli);
  std::printf("\nmedians over %d rounds, under Wine; multi-core, 480 x 270, 16 samples\n", rounds);
  std::printf("  idle window (whole program, share of one core)  %5.1f %%\n", median(idle));
  std::printf("  window, frame pacing on (shipped)   score %6.0f  (%+.1f %% against the cli)\n",
              median(paced), (median(paced) / c - 1) * 100);
  std::printf("  window, frame pacing off            score %6.0f  (%+.1f %% against the cli)\n",
              median(unpaced), (median(unpaced) / c - 1) * 100);
  std::printf("  tarnwick-cli.exe run multi --quick  score %6.0f\n", c);
  run_program({"wineserver", "-k"}, nullptr, session.env());
  return 0;
}
