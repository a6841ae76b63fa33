/*
 * Runs the recorder against a history file in a temporary folder and a local TLS server that plays
 * the leaderboard. `record` saves a finished run first and submits it second; `keep_run` stands
 * before it and turns away a run whose image hash is not the expected one. The tests judge the
 * outcome from outside, by reading the history file again and by looking at the requests the
 * server received.
 */
#include "cli/run_recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "history/result_history.h"
#include "sys/system_info.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tls_test_server.h"

namespace tarnwick::cli {
namespace {

using test_support::answer;
using test_support::http_reply;
using test_support::request_body;
using test_support::request_line;
using test_support::test_certificates;
using test_support::TlsTestServer;
namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and
// without a history.
class RunRecorderTest : public ::testing::Test {
 protected:
  // Sets the path only. The file must not be created here, since one test checks that it is absent
  // after a refused run.
  void SetUp() override { history_path_ = folder_.file("history.json"); }

  // The port is read from the server, so the server has to exist before the options are built.
  RunOptions options_for(const TlsTestServer& server) {
    RunOptions options;
    options.save = true;
    options.submit = true;
    options.server = "127.0.0.1:" + std::to_string(server.port());
    options.ca_file = test_certificates().ca_file;
    return options;
  }

  test_support::TempFolder folder_{"tarnwick-recorder"};
  std::string history_path_;
};

// A finished official run as finish_run leaves it, with the right image or a wrong one.
FinishedRun official_result(int32_t score, double seconds, int32_t threads, bool right_image = true,
                            bool clean = true) {
  FinishedRun run;
  run.result.score = score;
  run.result.seconds = seconds;
  run.result.date = "2026-12-16T10:00:00";
  run.result.config = with_threads(official_config(false), threads);
  run.quality.clean = clean;
  // 64 characters is the length of a SHA-256 in hex. This must be set before the next line, which
  // dereferences the optional.
  run.expected_sha256 = std::string(64, 'e');
  run.image_sha256 = right_image ? *run.expected_sha256 : std::string(64, '0');
  return run;
}

// A leaderboard that accepts every submission and shows an empty board.
auto accepting_everything() {
  return answer([](const std::string& request) {
    return request.rfind("POST", 0) == 0 ? http_reply(200, R"({"ok":true})")
                                         : http_reply(200, R"({"leaderboard":[]})");
  });
}

TEST_F(RunRecorderTest, SavesThenSubmitsAnOfficialResult) {
  TlsTestServer server(test_certificates().server_cert, test_certificates().server_key,
                       accepting_everything());
  RunRecorder recorder(options_for(server), history_path_);
  EXPECT_TRUE(recorder.record(official_result(321, 373.8, 2)));

  // A separate object loads the file from disk, so the checks cover what was written and not what
  // the recorder holds in memory.
  ResultHistory history(history_path_);
  history.load();
  ASSERT_EQ(history.runs().size(), 1u);
  const RunRecord& run = history.runs()[0];
  // The name is that of the machine running the test, so it is probed again instead of being
  // spelled out.
  EXPECT_EQ(run.cpu, probe_system_info().cpu_name);
  EXPECT_EQ(run.type, "multi");
  EXPECT_EQ(run.score, 321);
  EXPECT_EQ(run.time_seconds, 373.8);
  EXPECT_EQ(run.threads, 2);
  EXPECT_EQ(run.resolution_w, 1920);
  EXPECT_EQ(run.samples, 128);

  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(request_line(requests[0]), "POST /api.php HTTP/1.1");
  // nlohmann::json sorts keys by name, so the order written here does not matter, but the body
  // must match the compact dump byte for byte.
  nlohmann::json expected = {
      {"cpu_name", run.cpu}, {"score", 321}, {"threads", 2}, {"type", "multi"}};
  EXPECT_EQ(request_body(requests[0]), expected.dump());
  EXPECT_EQ(request_line(requests[1]), "GET /api.php?type=multi HTTP/1.1");
}

TEST_F(RunRecorderTest, RejectedSubmissionIsAFailureButTheRunStaysSaved) {
  // The HTTP status is 200 in this reply too; only `ok` in the body tells a refusal from an
  // acceptance.
  TlsTestServer server(
      test_certificates().server_cert, test_certificates().server_key,
      answer([](const std::string&) { return http_reply(200, R"({"ok":false})"); }));
  RunRecorder recorder(options_for(server), history_path_);
  EXPECT_FALSE(recorder.record(official_result(99, 1212.1, 1)));
  ResultHistory history(history_path_);
  history.load();
  // Saving comes before submitting, so the refusal does not cost the user the stored run.
  EXPECT_EQ(history.runs().size(), 1u);
}

TEST_F(RunRecorderTest, AWrongImageIsNeitherCountedNorSavedNorSubmitted) {
  TlsTestServer server(test_certificates().server_cert, test_certificates().server_key,
                       accepting_everything());
  RunRecorder recorder(options_for(server), history_path_);
  // The same recorder and list serve both runs below, so a refused run must leave them fit for the
  // next one.
  std::vector<CountedRun> finished;
  EXPECT_FALSE(keep_run(official_result(104, 1150.0, 1, false), recorder, finished));
  EXPECT_TRUE(finished.empty());
  EXPECT_FALSE(fs::exists(history_path_));
  EXPECT_TRUE(server.requests().empty());

  // The next run's right image is kept as usual.
  EXPECT_TRUE(keep_run(official_result(105, 1142.0, 1, true, false), recorder, finished));
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].score, 105);
  // A run that was not clean is still counted, saved and submitted; the flag just travels with it.
  EXPECT_FALSE(finished[0].clean);
  ResultHistory history(history_path_);
  history.load();
  ASSERT_EQ(history.runs().size(), 1u);
  EXPECT_EQ(history.runs()[0].score, 105);
  EXPECT_EQ(server.requests().size(), 2u);  // the submission and the board read after it
}

TEST_F(RunRecorderTest, WrongServerSettingsFailBeforeAnyRun) {
  RunOptions options;
  options.submit = true;
  options.server = "bad host:x";
  // Constructing the recorder is enough to throw, so bad settings show up before time is spent on
  // rendering.
  EXPECT_THROW(RunRecorder recorder(options), UsageError);
  // The address is now well-formed, which leaves the absent CA file as the only cause of the
  // second exception.
  options.server = "127.0.0.1:8443";
  options.ca_file = "/nonexistent/ca.pem";
  EXPECT_THROW(RunRecorder recorder(options), UsageError);
}

}  // namespace
}  // namespace tarnwick::cli
