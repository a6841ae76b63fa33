// The history's Windows file layer: where the file lives, the all-or-nothing replacement, a
// read-only file, an unreadable file kept aside, a failed save, and the lock.
#include <windows.h>
// windows.h first, for SetFileAttributesW.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "history/history_file.h"
#include "history/history_location.h"
#include "history/result_history.h"
#include "tests/support/temp_folder.h"

namespace tarnwick {
namespace {

using test_support::read_file;
using test_support::TempFolder;
namespace fs = std::filesystem;

// Sets up a file through replace_file itself, so it cannot be used on a path that replace_file
// refuses. A failed ASSERT_TRUE here returns from this helper only; the calling test is marked as
// failed but carries on.
void write_file(const std::string& path, const std::string& contents) {
  ASSERT_TRUE(replace_file(path, contents));
}

// Builds a record whose time fits its score: 1000 gives 120 s and 3000 gives 40 s.
RunRecord run(int32_t score) {
  RunRecord record;
  record.date = "2026-12-17T06:00:00";
  record.cpu = "Test CPU";
  record.type = "single";
  record.score = score;
  record.time_seconds = 120000.0 / score;
  record.threads = 1;
  return record;
}

// The folder is what stands before the last separator of either kind, and its own separators are
// kept as they were: C:/Games/Tarnwick/tarnwick.exe gives C:/Games/Tarnwick\history.json. Without
// a separator the current folder is used.
TEST(HistoryLocationOnWindows, EitherSeparatorEndsTheFolderAndABackslashJoins) {
  const struct {
    const char* executable;
    const char* history;
  } cases[] = {
      {"C:\\Program Files\\Tarnwick\\tarnwick.exe", "C:\\Program Files\\Tarnwick\\history.json"},
      {"C:/Games/Tarnwick/tarnwick.exe", "C:/Games/Tarnwick\\history.json"},
      {"C:\\Games/Tarnwick\\tarnwick.exe", "C:\\Games/Tarnwick\\history.json"},
      {"D:\\bench/tarnwick.exe", "D:\\bench\\history.json"},
      {"tarnwick.exe", ".\\history.json"},
      {"", ".\\history.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(history_path_for_executable(c.executable), c.history) << c.executable;
  }
}

TEST(HistoryLocationOnWindows, TheProgramsHistoryIsBesideItsExecutable) {
  const std::string self = current_executable_path();
  ASSERT_FALSE(self.empty());
  EXPECT_TRUE(fs::equivalent(self, fs::path(self)));
  // This ties the test to the name of its own executable; renaming the test program means changing
  // this line.
  EXPECT_TRUE(self.ends_with("\\history_tests.exe")) << self;
  // A ResultHistory built without a path must choose the file beside the running executable.
  EXPECT_EQ(ResultHistory().path(), self.substr(0, self.rfind('\\')) + "\\history.json");
  EXPECT_TRUE(user_history_path().ends_with("\\Tarnwick\\history.json")) << user_history_path();
}

// GoogleTest creates a new fixture object for each test, so each one starts with its own folder
// and no history in it.
class HistoryFileOnWindows : public ::testing::Test {
 protected:
  std::string history_path() const { return dir_.file("history.json"); }
  TempFolder dir_;
};

TEST_F(HistoryFileOnWindows, ReplaceWritesExactBytesAndLeavesNoTemporary) {
  write_file(history_path(), "first");
  // The length is given because the text holds a NUL: 6 letters, CR, LF, NUL and 0xFF make 10
  // bytes. CR LF must come back as written, without line-end translation.
  ASSERT_TRUE(replace_file(history_path(), std::string("second\r\n\0\xFF", 10)));
  EXPECT_EQ(read_file(history_path()), std::string("second\r\n\0\xFF", 10));
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"history.json"});
}

TEST_F(HistoryFileOnWindows, AbandonedOrBlockedReplaceKeepsTheOldFile) {
  write_file(history_path(), "old");
  // The callback can still call the replacement off; when it returns false, the old contents stay
  // and no temporary file is left.
  EXPECT_FALSE(replace_file(history_path(), "new", [] { return false; }));
  EXPECT_EQ(read_file(history_path()), "old");
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"history.json"});

  // A folder where the temporary file would go: nothing is written, and it is not ours to remove.
  const std::string temporary = history_path() + ".tmp-" + std::to_string(GetCurrentProcessId());
  // The name must match the one replace_file builds from the process id, or the folder would block
  // nothing.
  fs::create_directory(temporary);
  EXPECT_FALSE(replace_file(history_path(), "new"));
  EXPECT_EQ(read_file(history_path()), "old");
  EXPECT_TRUE(fs::is_directory(temporary));
}

TEST_F(HistoryFileOnWindows, ReadOnlyHistoryIsLeftAloneAndTheSaveFails) {
  ResultHistory first(history_path());
  first.load();
  ASSERT_TRUE(first.append(run(1000)));
  const std::string before = read_file(history_path());
  ASSERT_TRUE(SetFileAttributesA(history_path().c_str(), FILE_ATTRIBUTE_READONLY));

  EXPECT_FALSE(may_replace_file(history_path()));
  ResultHistory history(history_path());
  history.load();
  // append reports the failed save to its caller, and the file on disk must keep its bytes.
  EXPECT_FALSE(history.append(run(2000)));
  EXPECT_EQ(read_file(history_path()), before);
  // The replacement itself refuses a read-only file too.
  EXPECT_FALSE(replace_file(history_path(), "{}"));
  EXPECT_EQ(read_file(history_path()), before);
  EXPECT_EQ(GetFileAttributesA(history_path().c_str()) & FILE_ATTRIBUTE_READONLY,
            DWORD{FILE_ATTRIBUTE_READONLY});
  // DeleteFile refuses a read-only file, so the attribute comes off before the fixture is torn
  // down.
  SetFileAttributesA(history_path().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"history.json", "history.json.lock"}));
}

TEST_F(HistoryFileOnWindows, UnreadableHistoryIsKeptAsideBeforeTheNewOneReplacesIt) {
  write_file(history_path(), "not a history");
  ResultHistory history(history_path());
  history.load();
  EXPECT_EQ(history.load_status(), ResultHistory::LoadStatus::kUnreadable);
  ASSERT_TRUE(history.append(run(3000)));

  std::string kept;
  // The copy's name carries the time of the save, which the test cannot know beforehand, so it is
  // found by its prefix.
  for (const std::string& name : dir_.entries()) {
    if (name.starts_with("history.json.unreadable-")) kept = name;
  }
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(read_file(dir_.file(kept)), "not a history");
  ResultHistory reread(history_path());
  reread.load();
  ASSERT_EQ(reread.runs().size(), 1u);
  EXPECT_EQ(reread.runs()[0].score, 3000);
}

TEST_F(HistoryFileOnWindows, KeptCopiesNeverOverwriteEachOther) {
  write_file(history_path(), "one");
  const std::time_t moment = 1765951200;
  std::string first, second;
  ASSERT_TRUE(keep_unreadable_file(history_path(), moment, &first));
  // The same moment gives the same base name, so the second call has to move on to the suffix -2.
  ASSERT_TRUE(keep_unreadable_file(history_path(), moment, &second));
  EXPECT_EQ(second, first + "-2");
  EXPECT_EQ(read_file(first), "one");
  EXPECT_EQ(read_file(second), "one");
  EXPECT_EQ(read_file(history_path()), "one");  // a second name: the file stays too

  std::string none = "unchanged";
  // With no file there is nothing to keep: that counts as success, and the name is cleared so that
  // no stale one remains.
  EXPECT_TRUE(keep_unreadable_file(dir_.file("missing.json"), moment, &none));
  EXPECT_EQ(none, "");
}

TEST_F(HistoryFileOnWindows, ReadTellsMissingFromFailed) {
  std::string contents;
  EXPECT_EQ(read_whole_file(dir_.file("missing.json"), contents), ReadResult::kMissing);
  EXPECT_EQ(read_whole_file(dir_.file("no-folder\\missing.json"), contents), ReadResult::kMissing);
  // A folder exists but cannot be read as a file, so the result is kFailed, not kMissing.
  EXPECT_EQ(read_whole_file(dir_.path().string(), contents), ReadResult::kFailed);
}

TEST_F(HistoryFileOnWindows, PrivateFoldersAreCreatedWithTheirParents) {
  // The path mixes both separators and none of its three levels exists yet, so the parents have to
  // be created on the way.
  const std::string folder = dir_.file("a") + "\\b/c";
  EXPECT_TRUE(create_private_directories(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(directory_is_writable(folder));
  EXPECT_FALSE(directory_is_writable(dir_.file("none")));
}

TEST_F(HistoryFileOnWindows, TheLockWaitsForItsHolder) {
  const std::string lock_path = dir_.file("history.json.lock");
  // Held through a pointer so that the test can release the lock at a chosen moment instead of at
  // the end of the scope.
  auto holder = std::make_unique<FileLock>(lock_path);
  ASSERT_TRUE(holder->locked());
  std::atomic<bool> trying{false};
  std::atomic<bool> second_locked{false};
  std::thread waiter([&] {
    trying = true;
    const FileLock second(lock_path);
    second_locked = second.locked();
  });
  // The waiter has started to take the lock, and a while later it still has not.
  while (!trying) std::this_thread::yield();
  // Gives the waiter time to get the lock if it wrongly could. A slow thread cannot make the check
  // below fail, because second_locked stays false until the lock is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(second_locked);  // still waiting
  // The release has to come before the join; the other way round, this thread would wait for one
  // that is waiting for its lock.
  holder.reset();
  waiter.join();
  EXPECT_TRUE(second_locked);
}

}  // namespace
}  // namespace tarnwick
