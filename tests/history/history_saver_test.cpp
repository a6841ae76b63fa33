// Saving the history off the owner's thread: the history in memory changes at once, the file
// when its lock is free, and a save that waits for the lock can be given up without losing a
// run.
#include "history/history_saver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/history_file.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/support/time_scale.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;
using test_support::read_file;
using test_support::scaled;
using test_support::TempFolder;

// Runs made here differ in nothing but the score, so comparing lists shows which runs were kept
// and in what order.
RunRecord run(int32_t score) {
  return make_run_record("2026-12-17T10:00:00", "Test CPU", "single", score, 1.5, 1);
}

// A file that cannot be read and one that is not a history both come back as an empty list. A test
// that expects no file therefore checks for its existence instead.
std::vector<RunRecord> stored(const std::string& path) {
  std::string text;
  if (read_whole_file(path, text) != ReadResult::kRead) return {};
  return parse_history(text).value_or(std::vector<RunRecord>{});
}

// The members depend on their order: the path needs the folder, the history needs the path and the
// saver refers to the history. Destruction runs the other way, so the saver goes first and the
// folder last.
class HistorySaverTest : public ::testing::Test {
 protected:
  // Steps the saver until it is idle; false after a minute.
  bool settle() {
    // The condition itself calls step(), so polling is what moves the saver forward.
    return eventually(
        [&] {
          saver.step();
          return !saver.busy();
        },
        60s, 1ms);
  }

  TempFolder dir;
  std::string path = dir.file("history.json");
  ResultHistory history{path};
  HistorySaver saver{history};
};

TEST_F(HistorySaverTest, SavesChangesInTheOrderMadeAndReportsEachRequestSettled) {
  history.add_run(run(100));
  const uint64_t first = saver.save();
  history.add_run(run(200));
  const uint64_t second = saver.save();
  // No step has run since the requests, so the saver must still count as busy here, whatever the
  // file already holds.
  EXPECT_TRUE(saver.busy());
  ASSERT_TRUE(settle());
  EXPECT_TRUE(saver.settled(first));
  EXPECT_TRUE(saver.settled(second));
  EXPECT_TRUE(saver.last_written());
  EXPECT_FALSE(history.has_unsaved());
  EXPECT_EQ(stored(path), (std::vector<RunRecord>{run(100), run(200)}));

  ASSERT_TRUE(history.delete_run(0));
  saver.save();
  ASSERT_TRUE(settle());
  EXPECT_EQ(stored(path), (std::vector<RunRecord>{run(200)}));
  EXPECT_EQ(history.runs(), stored(path));
}

TEST_F(HistorySaverTest, ALockHeldElsewhereDelaysOnlyTheFileAndTheRunShowsAtOnce) {
  // The optional lets the test release the lock halfway through with reset(), while the saver is
  // still waiting for it.
  std::optional<FileLock> held(std::in_place, path + ".lock");
  ASSERT_TRUE(held->locked());
  history.add_run(run(300));
  const uint64_t request = saver.save();
  EXPECT_EQ(history.runs(), (std::vector<RunRecord>{run(300)})) << "in memory at once";
  // The pause gives a save that ignored the lock time to finish, so being busy after the next step
  // means that it really waits.
  std::this_thread::sleep_for(300ms);
  saver.step();
  EXPECT_TRUE(saver.busy()) << "still waiting for the lock";
  EXPECT_FALSE(saver.settled(request));
  ASSERT_TRUE(saver.waiting_since());
  EXPECT_FALSE(std::filesystem::exists(path));

  held.reset();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(saver.settled(request));
  EXPECT_EQ(stored(path), (std::vector<RunRecord>{run(300)}));
  EXPECT_FALSE(saver.waiting_since());
}

TEST_F(HistorySaverTest, AnAbandonedSaveKeepsItsRunsForAFileBesideTheHistory) {
  FileLock held(path + ".lock");
  ASSERT_TRUE(held.locked());
  history.add_run(run(400));
  saver.save();
  std::this_thread::sleep_for(200ms);
  // The lock stays held until the test ends, so abandon() can return in time only by giving up the
  // wait.
  const auto asked = std::chrono::steady_clock::now();
  saver.abandon();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, scaled(2s)) << "the lock is not awaited";
  EXPECT_FALSE(saver.busy());
  EXPECT_FALSE(saver.last_written());
  EXPECT_TRUE(history.has_unsaved());
  EXPECT_FALSE(std::filesystem::exists(path));

  // Two asides in the same second get names of their own.
  const std::time_t now = std::time(nullptr);
  // Passing the time in lets the test work out the expected names. The first copy takes attempt 1;
  // the second finds that name taken and gets attempt 2.
  const std::string aside = history.write_unsaved_aside(now);
  const std::string second = history.write_unsaved_aside(now);
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(aside, kept_copy_name(path, "unsaved", local_calendar(now), 1));
  EXPECT_EQ(second, kept_copy_name(path, "unsaved", local_calendar(now), 2));
  EXPECT_EQ(stored(aside), (std::vector<RunRecord>{run(400)}));
  // Writing the runs aside does not use them up: the second call writes the same bytes again.
  EXPECT_EQ(read_file(aside), read_file(second));
}

// std::tm counts years from 1900 and months from 0, so 126 and 11 stand for December 2026. Attempt
// 1 adds nothing to the name, while attempt 3 adds "-3".
TEST(KeptCopyName, CarriesTheKindTheLocalTimeAndAnAttemptNumber) {
  std::tm local{};
  local.tm_year = 126;
  local.tm_mon = 11;
  local.tm_mday = 17;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 3;
  EXPECT_EQ(kept_copy_name("/h/history.json", "unreadable", local, 1),
            "/h/history.json.unreadable-20261217-090503");
  EXPECT_EQ(kept_copy_name("/h/history.json", "unsaved", local, 3),
            "/h/history.json.unsaved-20261217-090503-3");
}

TEST(FileLock, GivesUpWhenTheCallerStopsWaiting) {
  TempFolder dir;
  const std::string lock_path = dir.file("history.json.lock");
  FileLock held(lock_path);
  ASSERT_TRUE(held.locked());
  int asked = 0;
  // The callback answers whether to go on waiting. It says yes at 1 and 2 and no at 3, so exactly
  // three calls show that the wait ends at the first refusal.
  const FileLock second(lock_path, [&] { return ++asked < 3; });
  EXPECT_FALSE(second.locked());
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace tarnwick
