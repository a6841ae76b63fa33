// window-cost TINY-PROGRAM CLI-PROGRAM [ROUNDS] [idle|run|both|full [BEFORE-TINY-PROGRAM]]:
// what the window costs.
// Under a private X server (no vertical sync, as on a covered window; Mesa's software
// rasteriser) it measures, in interleaved rounds:
// - idle: the window's share of one core while it waits for the user (all its threads, and the
//   X server's), drawing every refresh as it used to or resting between events;
// - run: the quick workload (480 x 270, 16 samples) multi-core in the window, with and without
//   frame pacing, and with tarnwick-cli: the window thread's share of one core during the run
//   and the median scores;
// - full: the official image size (1920 x 1080) with few samples, single-core and multi-core in
//   the window as built and with the rasteriser's threads at normal priority, and single-core
//   with tarnwick-cli: the window's own threads (the window thread and the GL rasteriser's
//   together) as a share of one core over the run, and the single-core scores of the window and
//   of tarnwick-cli; an earlier build of the window, given last, is measured in the same rounds.
#include <sys/types.h>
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

// User plus system time in a /proc stat file, in clock ticks.
long stat_ticks(const std::string& path) {
  std::ifstream in(path);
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

// CPU time of the window program by kind of thread: the window thread (the main thread), the
// software GL renderer's threads ("llvmpipe-N") and everything else (the engine), plus the X
// server's.
struct Ticks {
  long window = 0, renderer = 0, engine = 0, x_server = 0;
};

Ticks read_ticks(pid_t pid, pid_t x_server) {
  Ticks ticks;
  const std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(task_dir)) {
    const pid_t tid = std::stoi(task.path().filename().string());
    std::ifstream comm_file(task.path() / "comm");
    std::string comm;
    std::getline(comm_file, comm);
    const long t = stat_ticks((task.path() / "stat").string());
    if (t < 0) continue;
    if (tid == pid) {
      ticks.window += t;
    } else if (comm.rfind("llvmpipe", 0) == 0) {
      ticks.renderer += t;
    } else {
      ticks.engine += t;
    }
  }
  ticks.x_server = stat_ticks("/proc/" + std::to_string(x_server) + "/stat");
  return ticks;
}

struct WindowRun {
  double window_share = 0;    // window thread CPU time / wall time of the run
  double renderer_share = 0;  // the same for the GL renderer's threads
  double x_share = 0;         // the same for the X server
  int score = 0;
};

// The window's loop as built: with or without the wait after a frame that vertical sync did not
// pace, with or without lowering a software rasteriser's threads.
struct Variant {
  const char* name;
  bool pacing;
  bool renderer_yield;
};

// The workload of a run started from the window, and which of the two run buttons starts it.
struct Workload {
  const char* size;
  int samples;
  bool multi;
};

constexpr Workload kQuickMulti{"480x270", 16, true};

WindowRun run_window(const XServer& x, const std::string& program, const Variant& variant,
                     const Workload& workload = kQuickMulti) {
  TempFolder folder("cost");
  WindowProgram window(x, program, folder.path(),
                       {{"TARNWICK_TEST_SIZE", workload.size},
                        {"TARNWICK_TEST_SAMPLES", std::to_string(workload.samples)},
                        {"TARNWICK_TEST_PACING", variant.pacing ? "on" : "off"},
                        {"TARNWICK_TEST_RENDERER_YIELD", variant.renderer_yield ? "on" : "off"}});
  if (window.wait_for_window().empty()) throw std::runtime_error("no window");
  const std::optional<IdleWindow> idle =
      wait_until_idle(window, 160, 90, 1600, 900, 15000ms, 200ms);
  if (!idle) throw std::runtime_error("no run buttons");
  const Columns* columns = &idle->columns;
  const std::vector<Span>& buttons = idle->buttons;

  // The main thread of the program is the window thread: its thread id is the process id.
  const Ticks before = read_ticks(window.pid(), x.pid());
  const auto start = std::chrono::steady_clock::now();
  window.click(columns->left.middle(), buttons[workload.multi ? 1 : 0].middle());
  const std::string history = (window.folder() / "history.json").string();
  for (;;) {
    std::this_thread::sleep_for(50ms);
    ResultHistory stored(history);
    stored.load();
    if (!stored.runs().empty()) {
      const Ticks after = read_ticks(window.pid(), x.pid());
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double per_tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
      WindowRun run;
      run.window_share = (after.window - before.window) * per_tick;
      run.renderer_share = (after.renderer - before.renderer) * per_tick;
      run.x_share = (after.x_server - before.x_server) * per_tick;
      run.score = stored.runs()[0].score;
      window.close();
      window.wait_exit(10000ms);
      return run;
    }
  }
}

// The idle loop as built, with frame pacing: drawing every refresh or resting, with or without
// the rasteriser's threads lowered (on a busy machine lowered threads get less of a core).
struct IdleVariant {
  const char* name;
  bool rest;
  bool renderer_yield;
};

struct IdleShare {
  double window = 0;  // the whole program, every thread, of one core
  double x_server = 0;
};

IdleShare measure_idle(const XServer& x, const std::string& program, const IdleVariant& variant) {
  TempFolder folder("idle");
  WindowProgram window(x, program, folder.path(),
                       {{"TARNWICK_TEST_IDLE_REST", variant.rest ? "on" : "off"},
                        {"TARNWICK_TEST_RENDERER_YIELD", variant.renderer_yield ? "on" : "off"}});
  if (window.wait_for_window().empty()) throw std::runtime_error("no window");
  // The start-up fetches fail at once (nothing listens), and the moment after them passes.
  std::this_thread::sleep_for(3000ms);
  const Ticks before = read_ticks(window.pid(), x.pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(10000ms);
  const Ticks after = read_ticks(window.pid(), x.pid());
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double per_tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
  IdleShare share;
  share.window = ((after.window + after.renderer + after.engine) -
                  (before.window + before.renderer + before.engine)) *
                 per_tick;
  share.x_server = (after.x_server - before.x_server) * per_tick;
  window.close();
  window.wait_exit(10000ms);
  return share;
}

double median(std::vector<double> values);

void report_idle(const XServer& x, const std::string& program, int rounds) {
  const IdleVariant variants[] = {
      {"every refresh (before)", false, true},
      {"every refresh, rasteriser not lowered", false, false},
      {"resting when idle (shipped)", true, true},
      {"resting when idle, rasteriser not lowered", true, false},
  };
  constexpr int kVariants = 4;
  std::vector<double> window_share[kVariants], x_share[kVariants];
  for (int round = 1; round <= rounds; ++round) {
    std::printf("idle round %d:", round);
    for (int v = 0; v < kVariants; ++v) {
      const IdleShare share = measure_idle(x, program, variants[v]);
      window_share[v].push_back(share.window * 100);
      x_share[v].push_back(share.x_server * 100);
      std::printf(" [%.1f %% / %.1f %%]", share.window * 100, share.x_server * 100);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  std::printf(
      "\nidle window with frame pacing, medians over %d rounds of 10 s; CPU shares of one core: "
      "the window program (all threads) / X server\n",
      rounds);
  for (int v = 0; v < kVariants; ++v) {
    std::printf("  %-44s %5.1f %% / %4.1f %%\n", variants[v].name, median(window_share[v]),
                median(x_share[v]));
  }
  std::printf("\n");
  std::fflush(stdout);
}

int run_cli(const std::string& cli) {
  std::string out;
  if (run_program({cli, "run", "multi", "--quick", "--json"}, &out) != 0) {
    throw std::runtime_error("tarnwick-cli failed");
  }
  return nlohmann::json::parse(out).at("score").get<int>();
}

int run_cli_single(const std::string& cli, const Workload& workload) {
  std::string out;
  if (run_program({cli, "run", "single", "--size", workload.size, "--samples",
                   std::to_string(workload.samples), "--json"},
                  &out) != 0) {
    throw std::runtime_error("tarnwick-cli failed");
  }
  return nlohmann::json::parse(out).at("score").get<int>();
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

// The official image size with few samples, in interleaved rounds: a single-core and a
// multi-core run in each window program (another build of the window, "before", may come
// first), as built and with a software rasteriser's threads left at normal priority (on a busy
// machine lowered threads get little of a core, which hides what the window asks for), then the
// same single-core run in tarnwick-cli.
void report_full(const XServer& x, const std::vector<std::string>& programs, const std::string& cli,
                 int rounds) {
  struct Subject {
    std::string program;
    Variant variant;
  };
  std::vector<Subject> subjects;
  for (const std::string& program : programs) {
    subjects.push_back({program, Variant{"as built", true, true}});
    subjects.push_back({program, Variant{"rasteriser not lowered", true, false}});
  }
  // About ten seconds each on two cores.
  const Workload single{"1920x1080", 1, false};
  const Workload multi{"1920x1080", 2, true};
  const size_t n = subjects.size();
  std::vector<std::vector<double>> single_share(n), single_x(n), single_score(n), multi_share(n),
      multi_x(n);
  std::vector<double> cli_score;
  for (int round = 1; round <= rounds; ++round) {
    std::printf("round %d (load average %s):\n", round, load_average().c_str());
    for (size_t p = 0; p < n; ++p) {
      const WindowRun s = run_window(x, subjects[p].program, subjects[p].variant, single);
      const WindowRun m = run_window(x, subjects[p].program, subjects[p].variant, multi);
      single_share[p].push_back((s.window_share + s.renderer_share) * 100);
      single_x[p].push_back(s.x_share * 100);
      single_score[p].push_back(s.score);
      multi_share[p].push_back((m.window_share + m.renderer_share) * 100);
      multi_x[p].push_back(m.x_share * 100);
      std::printf(
          "  %s, %s: single [%.1f %% + %.1f %% / %.1f %%, %d]  multi [%.1f %% + %.1f %% / %.1f "
          "%%, %d]\n",
          subjects[p].program.c_str(), subjects[p].variant.name, s.window_share * 100,
          s.renderer_share * 100, s.x_share * 100, s.score, m.window_share * 100,
          m.renderer_share * 100, m.x_share * 100, m.score);
      std::fflush(stdout);
    }
    const int c = run_cli_single(cli, single);
    cli_score.push_back(c);
    std::printf("  cli single %d (load average %s)\n", c, load_average().c_str());
    std::fflush(stdout);
  }
  std::printf(
      "\nmedians over %d rounds, 1920 x 1080; single-core 1 sample, multi-core 2 samples; CPU "
      "shares of one core over the run: window thread + GL rasteriser threads / X server\n",
      rounds);
  for (size_t p = 0; p < n; ++p) {
    std::printf("  %s, %s\n", subjects[p].program.c_str(), subjects[p].variant.name);
    std::printf("    %-26s %5.1f %% / %4.1f %%  score %6.0f  (%+.1f %% against the cli)\n",
                "single-core", median(single_share[p]), median(single_x[p]),
                median(single_score[p]), (median(single_score[p]) / median(cli_score) - 1) * 100);
    std::printf("    %-26s %5.1f %% / %4.1f %%\n", "multi-core", median(multi_share[p]),
                median(multi_x[p]));
  }
  std::printf("  %-28s %22s score %6.0f\n", "tarnwick-cli, single-core", "", median(cli_score));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: window-cost TINY-PROGRAM CLI-PROGRAM [ROUNDS] [idle|run|both|full "
                 "[BEFORE-TINY-PROGRAM]]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::string mode = argc > 4 ? argv[4] : "both";
  if (mode != "idle" && mode != "run" && mode != "both" && mode != "full") {
    std::fprintf(stderr, "window-cost: unknown mode \"%s\" (idle, run, both or full)\n",
                 mode.c_str());
    return 2;
  }
  const Variant variants[] = {
      {"plain loop (no pacing, no yield)", false, false},
      {"with frame pacing", true, false},
      {"with pacing and rasteriser yield (shipped)", true, true},
  };
  constexpr int kVariants = 3;
  XServer x;
  if (mode == "full") {
    // An earlier build of the window to measure in the same rounds, first.
    std::vector<std::string> programs;
    if (argc > 5) programs.push_back(argv[5]);
    programs.push_back(argv[1]);
    report_full(x, programs, argv[2], rounds);
    return 0;
  }
  if (mode != "run") report_idle(x, argv[1], rounds);
  if (mode == "idle") return 0;
  std::vector<double> window_share[kVariants], renderer_share[kVariants], x_share[kVariants],
      score[kVariants], cli_score;
  for (int round = 1; round <= rounds; ++round) {
    std::printf("round %d:", round);
    for (int v = 0; v < kVariants; ++v) {
      const WindowRun run = run_window(x, argv[1], variants[v]);
      window_share[v].push_back(run.window_share * 100);
      renderer_share[v].push_back(run.renderer_share * 100);
      x_share[v].push_back(run.x_share * 100);
      score[v].push_back(run.score);
      std::printf(" [%.1f %% / %.1f %% / %.1f %%, %d]", run.window_share * 100,
                  run.renderer_share * 100, run.x_share * 100, run.score);
      std::fflush(stdout);
    }
    const int cli = run_cli(argv[2]);
    cli_score.push_back(cli);
    std::printf(" cli %d\n", cli);
    std::fflush(stdout);
  }
  const double cli = median(cli_score);
  std::printf(
      "\nmedians over %d rounds, multi-core, 480 x 270, 16 samples; CPU shares are of one "
      "core: window thread / GL rasteriser threads / X server\n",
      rounds);
  for (int v = 0; v < kVariants; ++v) {
    std::printf("  %-44s %5.1f %% / %5.1f %% / %4.1f %%  score %6.0f  (%+.1f %% against the cli)\n",
                variants[v].name, median(window_share[v]), median(renderer_share[v]),
                median(x_share[v]), median(score[v]), (median(score[v]) / cli - 1) * 100);
  }
  std::printf("  %-44s %30s score %6.0f\n", "tarnwick-cli run multi --quick", "", cli);
  return 0;
}
