// tarnwick-cli cores: a small fixed workload on each logical processor in turn, its one worker
// pinned there, then the two threads of each SMT core together; a table of how the processors
// compare, and the ones that stand out.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "bench/core_map.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/core_report.h"
#include "cli/machine_report.h"
#include "cli/pinned_run.h"
#include "cli/progress.h"
#include "cli/run_report.h"
#include "cli/svg.h"
#include "sys/cpu_topology.h"
#include "sys/logical_processors.h"
#include "sys/system_info.h"

namespace tarnwick::cli {
namespace {

struct CoresOptions {
  int32_t repeats = kCoreMapRepeats;  // runs on each processor
  bool json = false;
  std::string svg_path;  // empty: no picture
};

// Throws UsageError on the first bad argument, before anything is measured. An option given twice
// keeps its last value.
CoresOptions parse_cores_options(const Args& args) {
  CoresOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--repeats") {
      const auto repeats = parse_whole_number<int32_t>(next_value(args, i));
      // The empty result is tested first, so text that is no number never reaches the range check.
      // 1 and 100 are accepted, 0 and 101 are not.
      if (!repeats || *repeats < 1 || *repeats > 100) {
        throw UsageError("--repeats: give a whole number from 1 to 100");
      }
      options.repeats = *repeats;
    } else if (arg == "--svg") {
      options.svg_path = next_value(args, i);
      // An empty path stands for "no picture" in the options, so an empty file name must be
      // refused here or the request would be dropped silently.
      if (options.svg_path.empty()) throw UsageError("--svg: give a file name");
    } else {
      throw UsageError("cores: unknown option '" + arg + "'");
    }
  }
  return options;
}

// The processors to map: those of the topology this process may use (its affinity, which
// follows a cgroup's cpuset, or a job's limits), or numbered ones without a place when the
// topology is unknown.
CpuTopology machine_topology() {
  const ProcessorCounts& counts = processor_counts();
  CpuTopology topology = read_cpu_topology();
  // Matches on group and number together, since the number alone does not tell processors of
  // different groups apart.
  std::erase_if(topology.processors, [&](const LogicalProcessor& processor) {
    return !counts.allows(processor.group, processor.number);
  });
  // Reached when the topology could not be read, and also when the filter above removed everything
  // it listed.
  if (topology.processors.empty()) {
    std::vector<int32_t> numbers = counts.cpus;
    for (int32_t i = 0; numbers.empty() && i < multi_core_threads(); ++i) numbers.push_back(i);
    for (const int32_t number : numbers) {
      LogicalProcessor processor;
      // Only the id and the number are set. The place keeps its defaults, as nothing is known
      // about it here.
      processor.id = processor.number = number;
      topology.processors.push_back(processor);
    }
  }
  return topology;
}

// A run of the map on `threads` workers; its image is checked against the map's known image.
RunRequest core_map_request(int32_t threads) {
  return RunRequest{core_map_config(threads), Workload::core_map, std::nullopt};
}

// Progress on stderr: one line per run, with the time left.
class RunCounter {
 public:
  // `total` has to cover the single runs and the pair runs together, since one counter serves both
  // loops.
  RunCounter(int32_t total, double seconds_per_run)
      : total_(total), seconds_per_run_(seconds_per_run) {}

  void report(const std::string& what, const PlacedRun& run) {
    ++done_;
    // `done_` already includes the run being reported. With 40 runs in all, 10 done and 2.1 s a
    // run, 30 x 2.1 = 63 s are left.
    const double left = (total_ - done_) * seconds_per_run_;
    std::fprintf(stderr, "[%d/%d] %s: %d (%s), about %s left\n", done_, total_, what.c_str(),
                 run.run.result.score, run.run.quality.verdict(), format_duration(left).c_str());
    std::fflush(stderr);
  }

 private:
  int32_t total_;
  int32_t done_ = 0;
  double seconds_per_run_;
};

}  // namespace

const char* cores_usage() {
  return "usage: tarnwick-cli cores [--repeats N] [--json] [--svg FILE]\n"
         "  Maps every logical processor this process may use (its affinity): the benchmark's\n"
         "  scene at 240 x 135 pixels, 16 samples per pixel (a quarter of the quick image),\n"
         "  rendered by one worker pinned to each processor in turn, N times (5), the image\n"
         "  checked each time; then, on a machine with SMT, by two workers on the two threads of\n"
         "  each core, to show what the second thread adds. Prints each processor's core,\n"
         "  package, cache group and kind, its median score, its speed relative to the fastest,\n"
         "  its run-to-run noise (half the range of its scores) and the runs' verdict, and names\n"
         "  the processors slower than the median by more than the noise. Scores are not\n"
         "  comparable with the benchmark's, and nothing is saved or submitted. Ctrl-C prints\n"
         "  what was measured so far (exit 130). --json carries the machine block of every\n"
         "  exported result.\n"
         "  --repeats N      runs per processor and per SMT core, 1 to 100 (5)\n"
         "  --json           one JSON object instead of the table\n"
         "  --svg FILE       also draw the map as an SVG picture\n";
}

// Parses the options, finds the processors, times one run, then fills `map` in two passes, single
// processors first and SMT pairs second. A wrong image or a failed pin ends the command without a
// report; Ctrl-C during the passes ends them early and still reports what there is.
int cores_command(const Args& args) {
  const CoresOptions options = parse_cores_options(args);
  // Comes before the first run, so that Ctrl-C can end the map with a report instead of killing
  // the program.
  watch_interrupts();
  const CpuTopology topology = machine_topology();
  const std::vector<std::vector<LogicalProcessor>> smt_cores = topology.smt_cores();
  // With 8 processors, 4 SMT cores and 5 repeats this gives 40 single runs and 20 pair runs, 60 in
  // all for the time estimate.
  const int32_t single_runs = static_cast<int32_t>(topology.processors.size()) * options.repeats;
  const int32_t pair_runs = static_cast<int32_t>(smt_cores.size()) * options.repeats;

  CoreMap map;
  map.topology = topology;
  map.repeats = options.repeats;
  map.date = local_time_text();
  map.machine = probe_system_info().cpu_name;
  map.machine_block = this_machine_json();

  // One engine serves the timing run and both passes.
  BenchmarkEngine engine;
  const RunEnvironment environment = system_run_environment(PowerScope::machine);
  int exit_code = kExitOk;
  bool cancelled = false;
  // Each run's image must be the known one, and each worker where it was put.
  const auto accept = [&](const PlacedRun& run) {
    // On false the caller must return `exit_code` at once, which has been set here. The image is
    // checked before the pin, so a run that fails in both ways is reported as a wrong image.
    if (run.run.image_wrong()) {
      report_image_mismatch(run.run, "The map stops here.");
      map.mismatches++;
      exit_code = kExitFailure;
      return false;
    }
    // A worker that ran elsewhere would put its score down to the wrong processor, so the map ends
    // here instead of keeping it.
    if (!run.pin_error.empty()) {
      std::fprintf(stderr, "tarnwick-cli: could not pin the worker to %s\n", run.pin_error.c_str());
      exit_code = kExitFailure;
      return false;
    }
    return true;
  };

  // A first run on the first processor, not counted, warms the caches and times the workload.
  std::fprintf(stderr, "Timing one run on processor %d...\n", topology.processors.front().id);
  const std::vector<LogicalProcessor> first = {topology.processors.front()};
  const std::optional<PlacedRun> timing =
      run_placed(engine, core_map_request(1), environment, first);
  // An empty result means Ctrl-C. There are no scores yet, so this returns directly and prints no
  // empty report.
  if (!timing) {
    std::fprintf(stderr, "Cancelled: nothing was measured.\n");
    return kExitCancelled;
  }
  // The timing run must pass the same checks as the counted ones, so a machine that computes
  // wrongly is found after one run.
  if (!accept(*timing)) return exit_code;
  const double per_run = timing->run.result.seconds + 0.1;  // and the scene, built before each run
  // At 2.1 s a run, the 60 runs of 8 processors and 4 SMT cores would be announced as 126 s of
  // work. The part about SMT is left out when there are no such cores.
  std::fprintf(stderr, "%zu logical processors x %d runs%s, about %.1f s a run: about %s in all.\n",
               topology.processors.size(), options.repeats,
               smt_cores.empty() ? ""
                                 : (", then " + std::to_string(smt_cores.size()) + " SMT cores x " +
                                    std::to_string(options.repeats) + " runs of two threads")
                                       .c_str(),
               per_run, format_duration((single_runs + pair_runs) * per_run).c_str());
  RunCounter counter(single_runs + pair_runs, per_run);

  for (const LogicalProcessor& processor : topology.processors) {
    if (cancelled) break;
    // Added before its first run, so a processor interrupted at once has an entry with no scores
    // and is reported as "not measured". The reference stays valid because nothing else is added
    // to map.processors during the repeats.
    CoreMapProcessor& entry = map.processors.emplace_back();
    entry.processor = processor;
    const std::vector<LogicalProcessor> place = {processor};
    for (int32_t repeat = 0; repeat < options.repeats; ++repeat) {
      const std::optional<PlacedRun> run =
          run_placed(engine, core_map_request(1), environment, place);
      // The break leaves only the repeats; `cancelled` then stops this loop and the one over the
      // SMT cores. Scores already stored for this processor are kept.
      if (!run) {
        cancelled = true;
        break;
      }
      if (!accept(*run)) return exit_code;
      // Stored only after accept, so every score in the map comes from a verified image and a
      // pinned worker.
      entry.scores.push_back(run->run.result.score);
      // A disturbed run is counted but its score stays in the list, so the verdict can say "2 of 5
      // disturbed".
      entry.disturbed += run->run.quality.clean ? 0 : 1;
      counter.report("processor " + std::to_string(processor.id) + ", run " +
                         std::to_string(repeat + 1) + " of " + std::to_string(options.repeats),
                     *run);
    }
  }
  for (const std::vector<LogicalProcessor>& core : smt_cores) {
    if (cancelled) break;
    CoreMapPair& pair = map.pairs.emplace_back();
    // Takes the first two threads of the core, so each entry of `smt_cores` must have at least
    // two.
    pair.processors = {core[0], core[1]};
    for (int32_t repeat = 0; repeat < options.repeats; ++repeat) {
      // Two workers for two places, one on each thread. Its median is later compared with the
      // single-thread medians from the first loop, which is why that loop runs first.
      const std::optional<PlacedRun> run =
          run_placed(engine, core_map_request(2), environment, pair.processors);
      if (!run) {
        cancelled = true;
        break;
      }
      if (!accept(*run)) return exit_code;
      pair.scores.push_back(run->run.result.score);
      pair.disturbed += run->run.quality.clean ? 0 : 1;
      counter.report("core " + std::to_string(core[0].core) + ", both threads, run " +
                         std::to_string(repeat + 1) + " of " + std::to_string(options.repeats),
                     *run);
    }
  }

  // Complete and cancelled maps both end here. The JSON and the table are built before the call,
  // while the picture is handed over as a function that draws it on request. dump(-1) writes the
  // JSON on one line, and bytes that are not UTF-8, in a processor's name for example, are
  // replaced instead of making it throw.
  return finish_report(
      cancelled, "Cancelled: what was measured so far follows.", options.json,
      core_map_json(map).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
      format_core_map(map), options.svg_path, [&] { return core_map_svg(map); }, exit_code);
}

}  // namespace tarnwick::cli
