#include "history/history_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "history/result_history.h"
#include "tests/support/temp_folder.h"
#include "tests/support/time_zone.h"

namespace tarnwick {
namespace {

using test_support::read_file;
using test_support::TempFolder;
using test_support::TimeZone;
using test_support::write_file;

namespace fs = std::filesystem;

RunRecord run_with_score(std::int32_t score) {
  return make_run_record("2024-03-05T14:07:31", "Test CPU", "single", score, 28.5, 1);
}

// Lowers the largest file size this process may write, as a full disk would, for one scope.
// Root is bound by it too. The signal it raises is ignored so that write() fails instead.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  sighandler_t old_handler_ = SIG_DFL;
  bool ok_ = false;
};

// A history and the lock file that stays beside it after the first save.
const std::vector<std::string> kHistoryAndLock{"history.json", "history.json.lock"};

class HistoryFile : public ::testing::Test {
 protected:
  std::string history_path() const { return dir_.file("history.json"); }
  std::string temporary_path() const {
    return history_path() + ".tmp-" + std::to_string(::getpid());
  }
  TempFolder dir_;
};

TEST_F(HistoryFile, ReadWholeFileTellsMissingFromFailed) {
  std::string contents = "stale";
  EXPECT_EQ(read_whole_file(dir_.file("absent"), contents), ReadResult::kMissing);
  EXPECT_EQ(contents, "");
  EXPECT_EQ(read_whole_file(dir_.file("absent/below"), contents), ReadResult::kMissing);
  EXPECT_EQ(read_whole_file(dir_.path().string(), contents), ReadResult::kFailed);

  const std::string big(200000, 'x');  // larger than one read
  write_file(dir_.file("big"), big + std::string("\0end", 4));
  EXPECT_EQ(read_whole_file(dir_.file("big"), contents), ReadResult::kRead);
  EXPECT_EQ(contents, big + std::string("\0end", 4));
}

TEST_F(HistoryFile, ReplaceFileWritesExactBytesAndLeavesNoTemporary) {
  ASSERT_TRUE(replace_file(history_path(), "first"));
  ASSERT_TRUE(replace_file(history_path(), "second\r\n"));
  EXPECT_EQ(read_file(history_path()), "second\r\n");
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"history.json"});
}

TEST_F(HistoryFile, FailedWriteKeepsOldFileAndRemovesTemporary) {
  ResultHistory history(history_path());
  history.append(run_with_score(100));
  const std::string before = read_file(history_path());
  ASSERT_FALSE(before.empty());
  {
    FileSizeLimit limit(before.size() + 10);  // room for part of the longer new text only
    ASSERT_TRUE(limit.ok());
    history.append(run_with_score(200));
  }
  EXPECT_EQ(read_file(history_path()), before);
  EXPECT_EQ(dir_.entries(), kHistoryAndLock);
  ASSERT_EQ(history.runs().size(), 2u);  // the run stays in memory...

  history.save();  // ...and goes to the file with the next save that succeeds
  ResultHistory reloaded(history_path());
  reloaded.load();
  EXPECT_EQ(reloaded.runs(), history.runs());
}

TEST_F(HistoryFile, BlockedTemporaryKeepsOldFile) {
  ResultHistory history(history_path());
  history.append(run_with_score(100));
  const std::string before = read_file(history_path());

  fs::create_directory(temporary_path());
  EXPECT_FALSE(history.save());
  history.remove_at(0);
  EXPECT_EQ(read_file(history_path()), before);
  EXPECT_TRUE(fs::is_directory(temporary_path()));  // not ours to remove
  EXPECT_TRUE(history.runs().empty());
}

TEST_F(HistoryFile, FailedRenameRemovesTemporary) {
  fs::create_directories(dir_.file("history.json/inside"));
  ResultHistory history(history_path());
  history.append(run_with_score(100));
  EXPECT_FALSE(history.save());
  EXPECT_TRUE(fs::is_directory(dir_.file("history.json/inside")));
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"history.json"});
}

TEST_F(HistoryFile, MissingDirectoryWritesNothing) {
  ResultHistory history(dir_.file("no-such-dir/history.json"));
  history.load();
  EXPECT_EQ(history.load_status(), ResultHistory::LoadStatus::kNoFile);
  history.append(run_with_score(100));
  EXPECT_EQ(history.runs().size(), 1u);
  EXPECT_TRUE(dir_.entries().empty());
}

TEST_F(HistoryFile, KeptCopyNamesCarryLocalTimeAndNeverOverwrite) {
  // Five and a half hours ahead of UTC: the name's date, hour and minute are all the zone's.
  const TimeZone india("IST-5:30");
  constexpr std::time_t kMoment = 1709667451;  // 2024-03-05 19:37:31 UTC

  const std::string base = history_path() + ".unreadable-20240306-010731";
  std::vector<std::string> kept;
  for (const char* contents : {"one", "two", "three"}) {
    fs::remove(history_path());  // a new file, as a save would leave it
    write_file(history_path(), contents);
    std::string name;
    ASSERT_TRUE(keep_unreadable_file(history_path(), kMoment, &name));
    kept.push_back(name);
  }
  EXPECT_EQ(kept, (std::vector<std::string>{base, base + "-2", base + "-3"}));
  EXPECT_EQ(read_file(base), "one");
  EXPECT_EQ(read_file(base + "-2"), "two");
  EXPECT_EQ(read_file(base + "-3"), "three");

  std::string name = "stale";
  fs::remove(history_path());
  EXPECT_TRUE(keep_unreadable_file(history_path(), kMoment, &name));
  EXPECT_EQ(name, "");
}

TEST_F(HistoryFile, UnreadableHistoryIsKeptBeforeTheFirstSave) {
  const std::string broken = "{\"runs\":[{\"score\":\"4000\"}],\"note\":\"by hand\"}";
  write_file(history_path(), broken);
  ResultHistory history(history_path());
  history.load();
  ASSERT_EQ(history.load_status(), ResultHistory::LoadStatus::kUnreadable);
  EXPECT_EQ(read_file(history_path()), broken);  // loading alone changes nothing

  history.append(run_with_score(100));
  history.append(run_with_score(200));  // only the first save keeps a copy

  const std::vector<std::string> entries = dir_.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], "history.json");
  EXPECT_EQ(entries[1], "history.json.lock");
  EXPECT_TRUE(std::regex_match(entries[2], std::regex(R"(history\.json\.unreadable-\d{8}-\d{6})")))
      << entries[2];
  EXPECT_EQ(read_file(dir_.file(entries[2])), broken);

  ResultHistory reloaded(history_path());
  reloaded.load();
  EXPECT_EQ(reloaded.runs(), history.runs());

  // A second unreadable file later on gets its own copy; the first stays as it was.
  write_file(history_path(), "not json");
  ResultHistory later(history_path());
  later.load();
  later.append(run_with_score(300));
  const std::vector<std::string> after = dir_.entries();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(read_file(dir_.file(entries[2])), broken);
  EXPECT_EQ(read_file(dir_.file(after[3])), "not json") << after[3];
}

TEST_F(HistoryFile, ReadableOrMissingHistoryIsNotKept) {
  ResultHistory fresh(history_path());
  fresh.load();
  fresh.append(run_with_score(100));
  ResultHistory loaded(history_path());
  loaded.load();
  loaded.append(run_with_score(200));
  EXPECT_EQ(dir_.entries(), kHistoryAndLock);
}

TEST_F(HistoryFile, UnreadableHistoryStaysWhenTheSaveFails) {
  write_file(history_path(), "garbage");
  ResultHistory history(history_path());
  history.load();

  fs::create_directory(temporary_path());
  history.append(run_with_score(100));
  EXPECT_EQ(read_file(history_path()), "garbage");
  // The file, its lock and the blocking directory, no copy yet.
  EXPECT_EQ(dir_.entries().size(), 3u);

  fs::remove(temporary_path());
  EXPECT_TRUE(history.save());
  const std::vector<std::string> entries = dir_.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(read_file(dir_.file(entries[2])), "garbage");
}

}  // namespace
}  // namespace tarnwick
