// Runs the real tarnwick-cli program, copied into a scratch folder so that whatever it writes
// beside itself (history.json) stays there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/busy_children.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/support/time_scale.h"

namespace fs = std::filesystem;

namespace {

using Outcome = tarnwick::test_support::ChildOutcome;
using tarnwick::test_support::ChildProcess;
using tarnwick::test_support::eventually;
using tarnwick::test_support::read_file;
using tarnwick::test_support::scaled;

// Gives each test its own folder with its own copy of the program, since GoogleTest builds a new
// fixture object per test. Tests that only need the result call run, which blocks until the
// program ends; tests that must act while it is running, such as sending SIGINT, call spawn and
// keep the child.
class CliProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path();
    program_ = dir_ / "tarnwick-cli";
    fs::copy_file(TARNWICK_CLI_PROGRAM, program_);
  }

  // Starts the program with args in the scratch folder; stdout and stderr go to files there.
  std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& args) {
    tarnwick::test_support::ChildSetup setup;
    setup.argv = {program_.string()};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    // The two file names are fixed, so a test can poll dir_/out or dir_/err while the child is
    // still writing. It also means that two children of one test would share the files: finish the
    // first before starting the next.
    setup.out = dir_ / "out";
    setup.err = dir_ / "err";
    setup.working_folder = dir_;
    return std::make_unique<ChildProcess>(std::move(setup));
  }

  // The child is a temporary that lives until finish() has returned its outcome, so nothing of it
  // is left to clean up in the test.
  Outcome run(const std::vector<std::string>& args) { return spawn(args)->finish(); }

  std::vector<nlohmann::json> json_lines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    // A line that is not valid JSON, an empty one included, makes parse throw and fails the test,
    // so this also checks that nothing else was printed to stdout. The newline at the end of the
    // last line does not produce an extra entry.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  tarnwick::test_support::TempFolder folder_{"tarnwick-cli-test"};
  fs::path dir_;
  fs::path program_;
};

TEST_F(CliProgram, HelpListsEveryCommandAndBadFlagsExitTwo) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* word : {"run", "sysinfo", "history", "leaderboard", "--quick", "--png"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }

  // Three kinds of bad input: an unknown flag, a value that is not a number and an unknown
  // command. Each must give exactly one line on stderr, counted by its newline, and leave stdout
  // empty for programs that read it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"run", "--bogus"}, {"run", "--samples", "x"}, {"frobnicate"}}) {
    const Outcome bad = run(args);
    EXPECT_EQ(bad.exit_code, 2) << args.back();
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    EXPECT_TRUE(bad.out.empty());
  }
}

TEST_F(CliProgram, EveryCommandAnswersHelpAloneWhateverElseIsGiven) {
  // Help wins over what would otherwise be an error: an unknown flag before it, a flag such as
  // --server that is still waiting for its value, or a repeat count of 0.
  const struct {
    std::vector<std::string> args;
    const char* usage;  // the first line of that command's usage
  } cases[] = {
      {{"run", "--help"}, "usage: tarnwick-cli run "},
      {{"run", "--bogus", "-h"}, "usage: tarnwick-cli run "},
      {{"run", "--quick", "--save", "--help"}, "usage: tarnwick-cli run "},
      {{"sysinfo", "-h"}, "usage: tarnwick-cli sysinfo "},
      {{"history", "--json", "--csv", "--help"}, "usage: tarnwick-cli history "},
      {{"leaderboard", "--server", "--help"}, "usage: tarnwick-cli leaderboard "},
      {{"cores", "--repeats", "0", "--help"}, "usage: tarnwick-cli cores "},
  };
  for (const auto& c : cases) {
    const Outcome help = run(c.args);
    EXPECT_EQ(help.exit_code, 0) << c.args.back() << help.err;
    // rfind with position 0 can only match at the very start, so this is a starts-with test: the
    // usage must be the first thing printed.
    EXPECT_EQ(help.out.rfind(c.usage, 0), 0u) << help.out;
    EXPECT_TRUE(help.err.empty()) << help.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "history.json")) << "help ran a command";
}

TEST_F(CliProgram, CustomRunPrintsOneJsonObjectPerRunWithTheSameImage) {
  const Outcome outcome =
      run({"run", "--size", "48x27", "--samples", "1", "--depth", "4", "--json"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  const std::vector<nlohmann::json> runs = json_lines(outcome.out);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["type"], "single");
  EXPECT_EQ(runs[0]["threads"], 1);
  // Where only one processor is usable, the second run also has one thread and is reported as
  // "single", so the expected type is derived from the thread count instead of being fixed.
  EXPECT_EQ(runs[1]["type"], runs[1]["threads"] == 1 ? "single" : "multi");
  for (const nlohmann::json& r : runs) {
    EXPECT_EQ(r["workload"], "custom");
    EXPECT_EQ(r["width"], 48);
    EXPECT_EQ(r["height"], 27);
    EXPECT_EQ(r["samples"], 1);
    EXPECT_EQ(r["depth"], 4);
    EXPECT_TRUE(r["verified"].is_null());
    EXPECT_GT(r["score"].get<int>(), 0);
    // The score is 120000 divided by the seconds, cut to a whole number: 0.07 s gives 1714285. The
    // comparison is exact, so the printed seconds must carry enough digits to arrive at the same
    // integer again.
    EXPECT_EQ(r["score"].get<int>(), static_cast<int>(120000.0 / r["seconds"].get<double>()));
    EXPECT_EQ(r["image_sha256"].get<std::string>().size(), 64u);
  }
  // The picture must not depend on the number of threads, or on the order in which tiles finish.
  EXPECT_EQ(runs[0]["image_sha256"], runs[1]["image_sha256"]);
}

// The processors of this process's affinity: those `taskset` leaves it.
std::vector<int> own_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  // On failure the list stays empty, which the caller turns into a test failure with its assertion
  // before using own.back().
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// A process limited by its affinity (taskset, or a cgroup's cpuset) runs one worker per
// processor it may use and says so in the machine block, whose members are those of every
// exported result; the machine's own count stays the machine's.
TEST_F(CliProgram, AnAffinityLimitedProcessCountsAndUsesOnlyItsProcessors) {
  const std::vector<int> own = own_processors();
  ASSERT_FALSE(own.empty());
  struct Case {
    const char* what;
    std::vector<std::string> prefix;
    int usable;
  };
  // The processor for taskset is picked from this process's own affinity, because a fixed number
  // such as 0 may lie outside what a container or an outer taskset allows, and the command would
  // then fail.
  const Case cases[] = {
      {"as started", {}, static_cast<int>(own.size())},
      {"taskset to one processor", {"taskset", "-c", std::to_string(own.back())}, 1}};
  for (const Case& c : cases) {
    tarnwick::test_support::ChildSetup setup;
    setup.argv = c.prefix;
    for (const char* arg :
         {"run", "multi", "--size", "48x27", "--samples", "1", "--depth", "4", "--json"}) {
      setup.argv.push_back(arg);
    }
    // The arguments were appended straight after the prefix, so the program path still has to go
    // between the two. With {"taskset", "-c", "3", "run", ...} it is inserted at index 3, just
    // before "run"; with an empty prefix it lands at index 0.
    setup.argv.insert(setup.argv.begin() + static_cast<std::ptrdiff_t>(c.prefix.size()),
                      program_.string());
    setup.out = dir_ / "out";
    setup.err = dir_ / "err";
    setup.working_folder = dir_;
    const Outcome outcome = tarnwick::test_support::run_to_end(std::move(setup));
    ASSERT_EQ(outcome.exit_code, 0) << c.what << outcome.err;
    const std::vector<nlohmann::json> runs = json_lines(outcome.out);
    ASSERT_EQ(runs.size(), 1u) << c.what;
    const nlohmann::json& run = runs[0];
    EXPECT_EQ(run["threads"], c.usable) << c.what;
    const nlohmann::json& machine = run["machine"];
    EXPECT_EQ(machine["usable_processors"], c.usable) << c.what;
    EXPECT_EQ(machine["logical_processors"], std::thread::hardware_concurrency()) << c.what;
    // The workers, read back, had exactly the processors of the affinity.
    EXPECT_EQ(run["quality"]["placement"]["processors"], c.usable) << c.what;
    EXPECT_EQ(run["quality"]["placement"]["refused"], 0) << c.what;

    // The whole list of member names is compared, so adding a member to the machine block fails
    // this test just as removing one does. That makes a change to what exported results contain a
    // deliberate one.
    std::vector<std::string> keys;
    for (const auto& [key, value] : machine.items()) keys.push_back(key);
    // (parsed into a sorted object)
    EXPECT_EQ(keys,
              (std::vector<std::string>{"build", "caches", "cores", "logical_processors",
                                        "memory_mb", "processor", "system", "usable_processors"}))
        << c.what;
    EXPECT_TRUE(machine["processor"].is_string());
    EXPECT_GT(machine["memory_mb"].get<int64_t>(), 0);
    EXPECT_TRUE(machine["caches"].contains("l3"));
    EXPECT_EQ(machine["build"]["platform"], "linux");
    EXPECT_FALSE(machine["build"]["compiler_version"].get<std::string>().empty());
    EXPECT_FALSE(machine.contains("computer_name")) << "a result is shared";
  }
}

TEST_F(CliProgram, QuickRunIsVerifiedAndWritesThePng) {
  const Outcome outcome = run({"run", "multi", "--quick", "--png", "quick.png"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("Not comparable"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("image verified"), std::string::npos) << outcome.out;
  // A verdict line after the score: the quick workload's tile work gives throughput figures.
  const std::regex quality_line(R"(\n  quality: (clean \(.*throughput drift|disturbed: ).*\n)");
  // Either verdict is accepted, because a shared test machine may really be disturbed. Only a
  // clean line has to show the throughput drift.
  EXPECT_TRUE(std::regex_search(outcome.out, quality_line)) << outcome.out;

  const std::string png = read_file(dir_ / "quick.png");
  // Width and height are the first fields of the IHDR chunk, after the 8-byte signature and 8
  // bytes of chunk length and type. They take up bytes 16 to 23, so shorter data must stop the
  // test here before be32 reads past the end.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto be32 = [&](size_t at) {
    // PNG stores integers with the highest byte first: 480 is 00 00 01 E0, that is 1 * 256 + 224.
    // The cast to uint8_t comes first because char may be signed, and a byte such as E0 would
    // otherwise spread its sign over the upper bits.
    return (uint8_t(png[at]) << 24) | (uint8_t(png[at + 1]) << 16) | (uint8_t(png[at + 2]) << 8) |
           uint8_t(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 480u);
  EXPECT_EQ(be32(20), 270u);
}

TEST_F(CliProgram, CtrlCCancelsRecordsNothingAndExits130) {
  // --save is given on purpose: without it, the missing history.json checked at the end would
  // prove nothing about cancelling.
  const auto child = spawn({"run", "multi", "--save", "--json"});
  // Interrupted during the run: its first progress line (after ten seconds) shows it under way,
  // the handler installed before it.
  ASSERT_TRUE(
      eventually([&] { return read_file(dir_ / "err").find("multi: ") != std::string::npos; },
                 std::chrono::seconds(60), std::chrono::milliseconds(50)))
      << read_file(dir_ / "err");
  child->send(SIGINT);
  const Outcome outcome = child->finish();
  // 130 is the shell convention for a program ended by SIGINT, 128 plus signal number 2.
  EXPECT_EQ(outcome.exit_code, 130) << outcome.err;
  EXPECT_NE(outcome.err.find("Cancelling: waiting for the tiles in progress"), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("cancelled"), std::string::npos) << outcome.err;
  EXPECT_TRUE(outcome.out.empty()) << outcome.out;
  EXPECT_FALSE(fs::exists(dir_ / "history.json"));
}

using tarnwick::test_support::BusyChildren;

TEST_F(CliProgram, RepeatPrintsEachVerdictThenTheStatistics) {
  // Runs long enough for the system's time counters to move (they count in 10 ms steps), so
  // that the load during each run is measured even on a fast, quiet machine.
  const Outcome outcome = run({"run", "single", "--size", "96x54", "--samples", "4", "--depth", "8",
                               "--json", "--repeat", "3"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  const std::vector<nlohmann::json> lines = json_lines(outcome.out);
  // Three lines for the runs and a fourth for the summary, which is why the loop stops at 3 and
  // the summary is read from lines[3].
  ASSERT_EQ(lines.size(), 4u) << outcome.out;
  int clean = 0;
  for (size_t i = 0; i < 3; ++i) {
    const nlohmann::json& quality = lines[i]["quality"];
    ASSERT_TRUE(quality.is_object()) << lines[i];
    const std::string verdict = quality["verdict"];
    EXPECT_TRUE(verdict == "clean" || verdict == "disturbed") << verdict;
    clean += verdict == "clean";
    // Holds in both directions: a disturbed run must give at least one reason, and a clean one
    // must give none.
    EXPECT_EQ(quality["reasons"].empty(), verdict == "clean") << quality;
    // Measured on this machine; a custom workload has no tile work, so no throughput.
    EXPECT_TRUE(quality["other_load_percent"].is_number()) << quality;
    EXPECT_TRUE(quality["other_load_before_percent"].is_number()) << quality;
    EXPECT_TRUE(quality["throughput_drift_percent"].is_null()) << quality;
    // The worker's and the run thread's CPU time: more than none, at most all of the interval
    // on each of them.
    const double seconds = lines[i]["seconds"];
    ASSERT_TRUE(lines[i]["cpu_seconds"].is_number()) << lines[i];
    const double cpu_seconds = lines[i]["cpu_seconds"];
    EXPECT_GT(cpu_seconds, 0.0);
    // Two threads can each use at most the whole interval, so a run of 0.5 s may show up to 1 s of
    // CPU time. The extra 0.02 s leaves room for the clocks not starting and stopping at the same
    // instant.
    EXPECT_LE(cpu_seconds, 2 * seconds + 0.02) << lines[i];
  }
  const nlohmann::json& summary = lines[3]["summary"];
  EXPECT_EQ(summary["repeat"], 3);
  EXPECT_EQ(summary["repetitions_done"], 3);
  EXPECT_EQ(summary["machine"]["build"]["platform"], "linux") << "the summary carries the machine";
  EXPECT_EQ(summary["machine"], lines[0]["machine"]);
  EXPECT_EQ(summary["single"]["all"]["runs"], 3);
  // How many runs are clean depends on the machine, so the expected number is counted from the
  // verdicts above rather than fixed.
  EXPECT_EQ(summary["single"]["clean"]["runs"], clean);
  std::vector<int> scores;
  for (size_t i = 0; i < 3; ++i) scores.push_back(lines[i]["score"]);
  std::sort(scores.begin(), scores.end());
  // With three sorted scores the middle one is the median, so no averaging of two values comes
  // into it.
  EXPECT_EQ(summary["single"]["all"]["median"], scores[1]);
  EXPECT_EQ(summary["single"]["all"]["min"], scores[0]);
  EXPECT_EQ(summary["single"]["all"]["max"], scores[2]);
  EXPECT_FALSE(summary.contains("multi"));
}

// A run whose image is not the known one is no score: it says so, ends in exit 1, and the
// --repeat statistics leave it out.
TEST_F(CliProgram, AWrongImageEndsInFailureAndIsLeftOutOfTheStatistics) {
  // copy_file without options reports an error when the target exists, so the copy made by SetUp
  // has to go first. The replacement keeps the same path, and run needs no change.
  fs::remove(program_);
  fs::copy_file(TARNWICK_CLI_WRONG_IMAGE_PROGRAM, program_);
  const Outcome outcome = run({"run", "single", "--size", "48x27", "--samples", "1", "--depth", "4",
                               "--json", "--repeat", "2"});
  EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
  EXPECT_NE(outcome.err.find("IMAGE MISMATCH: this machine rendered a different image"),
            std::string::npos)
      << outcome.err;
  const std::vector<nlohmann::json> lines = json_lines(outcome.out);
  ASSERT_EQ(lines.size(), 3u) << outcome.out;
  EXPECT_EQ(lines[0]["verified"], false);
  EXPECT_EQ(lines[1]["verified"], false);
  const nlohmann::json& summary = lines[2]["summary"];
  // Both repetitions count as done although neither enters the statistics: a mismatch does not end
  // the series early, and the two numbers must not be confused.
  EXPECT_EQ(summary["repetitions_done"], 2) << summary;
  EXPECT_EQ(summary["single"]["all"]["runs"], 0) << summary;
}

TEST_F(CliProgram, CtrlCDuringARepeatPrintsTheStatisticsOfTheFinishedRuns) {
  const auto child =
      spawn({"run", "both", "--size", "96x54", "--samples", "4", "--repeat", "100", "--json"});
  // Wait for the first finished pair, then interrupt.
  const auto lines_out = [&] {
    const std::string out = read_file(dir_ / "out");
    // Counting newlines rather than text means that a line still being written is not taken for a
    // finished run.
    return std::count(out.begin(), out.end(), '\n');
  };
  ASSERT_TRUE(eventually([&] { return lines_out() >= 2; }, std::chrono::seconds(120),
                         std::chrono::milliseconds(50)));
  // A hundred repetitions are asked for so that the program should still be busy here; if it had
  // finished, the signal would come too late to test anything.
  child->send(SIGINT);
  const Outcome outcome = child->finish();
  EXPECT_EQ(outcome.exit_code, 130) << outcome.err;
  EXPECT_NE(outcome.err.find("statistics cover the finished runs"), std::string::npos)
      << outcome.err;
  const std::vector<nlohmann::json> lines = json_lines(outcome.out);
  ASSERT_GE(lines.size(), 3u) << outcome.out;
  const nlohmann::json& summary = lines.back()["summary"];
  ASSERT_TRUE(summary.is_object()) << outcome.out;
  // The last line is the summary, the others are one run each.
  const int runs = static_cast<int>(lines.size()) - 1;
  EXPECT_LT(summary["repetitions_done"].get<int>(), 100);
  EXPECT_EQ(
      summary["single"]["all"]["runs"].get<int>() + summary["multi"]["all"]["runs"].get<int>(),
      runs);
  // A repetition is a single and a multi run together. If the signal arrives between the two, the
  // number of runs is odd and the division drops the unpaired one: 5 runs make 2 repetitions.
  EXPECT_EQ(summary["repetitions_done"], runs / 2);
}

TEST_F(CliProgram, CtrlCDuringASustainedRunPrintsWhatWasMeasuredAndItsPicture) {
  const auto child = spawn({"run", "single", "--size", "96x54", "--samples", "2", "--depth", "8",
                            "--duration", "10m", "--json", "--svg", "series.svg"});
  const auto lines_out = [&] {
    const std::string out = read_file(dir_ / "out");
    return std::count(out.begin(), out.end(), '\n');
  };
  // Three finished runs give the checks below a series to compare, and ten minutes of --duration
  // is far more than this wait allows, so the signal arrives in the middle of the series.
  ASSERT_TRUE(eventually([&] { return lines_out() >= 3; }, std::chrono::seconds(120),
                         std::chrono::milliseconds(20)));
  child->send(SIGINT);
  const Outcome outcome = child->finish();
  EXPECT_EQ(outcome.exit_code, 130) << outcome.err;
  EXPECT_NE(outcome.err.find("Cancelled: the runs measured so far follow."), std::string::npos)
      << outcome.err;
  const std::vector<nlohmann::json> lines = json_lines(outcome.out);
  ASSERT_GE(lines.size(), 4u) << outcome.out;
  const nlohmann::json& summary = lines.back()["summary"];
  ASSERT_TRUE(summary.is_object()) << outcome.out;
  EXPECT_EQ(summary["runs"], lines.size() - 1);
  EXPECT_EQ(summary["type"], "single");
  double previous_end = 0.0;
  // The condition i + 1 < size leaves out the summary in the last line. Runs are numbered from 1,
  // and each must end strictly later than the one before it, the first later than 0.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["run"], i + 1);
    EXPECT_GT(lines[i]["score"].get<double>(), 0.0);
    EXPECT_GT(lines[i]["end_seconds"].get<double>(), previous_end);  // back to back, in order
    previous_end = lines[i]["end_seconds"].get<double>();
  }
  EXPECT_GT(summary["best"].get<double>(), 0.0);
  // The picture must be written on cancelling too, not just when the full duration has passed.
  const std::string svg = read_file(dir_ / "series.svg");
  EXPECT_NE(svg.find("class=\"score\""), std::string::npos) << svg;
  EXPECT_FALSE(fs::exists(dir_ / "history.json"));  // nothing is saved

  // Bad sustained flags end before any run.
  const Outcome both = run({"run", "--duration", "1m"});
  EXPECT_EQ(both.exit_code, 2);
  EXPECT_NE(both.err.find("--duration: give single or multi"), std::string::npos) << both.err;
}

TEST_F(CliProgram, WaitIdleNamesTheBusyProcessesThenRunsAnyway) {
  // Kept in a named variable so that the children exist until the end of the test. The load then
  // outlasts the one second of waiting and is still there during the run, which is why its verdict
  // below is "disturbed".
  const BusyChildren busy(2);
  const Outcome outcome = run({"run", "single", "--size", "16x16", "--samples", "1", "--depth", "2",
                               "--wait-idle=1", "--json"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("Waiting for other programs to use under 10 % of the CPU: other "
                             "programs use "),
            std::string::npos)
      << outcome.err;
  // The busiest processes by name; on a shared machine they need not be this test's children.
  EXPECT_NE(outcome.err.find(" %)"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("Still busy after 1 s: running anyway"), std::string::npos)
      << outcome.err;
  const std::vector<nlohmann::json> lines = json_lines(outcome.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["quality"]["verdict"], "disturbed");
}

TEST_F(CliProgram, CtrlCWhileWaitingForIdleEndsBeforeAnyRun) {
  const BusyChildren busy(2);
  const auto child = spawn({"run", "single", "--size", "16x16", "--samples", "1", "--depth", "2",
                            "--wait-idle=600", "--json"});
  // The signal may only be sent once the program says it is waiting; sent earlier, it could arrive
  // before the wait has begun and test something else.
  ASSERT_TRUE(eventually(
      [&] {
        return read_file(dir_ / "err").find("Waiting for other programs") != std::string::npos;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(20)))
      << child->err();
  child->send(SIGINT);
  // The limit of 5 s, scaled for slow builds, is tiny against the 600 s of --wait-idle. It shows
  // that the signal interrupts the wait itself and is not merely noticed once the wait is over.
  const std::optional<int> exit_code = child->wait_for_exit_within(scaled(std::chrono::seconds(5)));
  // Read before the assertions so that their failure messages can show what the program printed,
  // even when it did not exit in time.
  const std::string err = child->err();
  ASSERT_TRUE(exit_code.has_value()) << err;
  EXPECT_EQ(*exit_code, 130) << err;
  EXPECT_NE(err.find("Waiting for other programs"), std::string::npos) << err;
  EXPECT_NE(err.find("Run cancelled: nothing was recorded."), std::string::npos) << err;
  EXPECT_EQ(child->out(), "");  // no run started
}

}  // namespace
