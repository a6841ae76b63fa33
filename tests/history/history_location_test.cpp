/*
 * Checks how the place of the history file is settled and made. choose_history_location picks
 * between a path beside the program and one in the user's data folder, xdg_history_path builds
 * such a user path from two strings, and a ResultHistory given a HistoryLocation creates the
 * missing folders when it first saves. The first two tests are tables of plain values; the last
 * one saves into a temporary folder.
 */
#include "history/history_location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "history/result_history.h"
#include "tests/support/temp_folder.h"

namespace tarnwick {
namespace {

using test_support::TempFolder;

// Just one combination leaves the program's folder: no history beside it, a folder that cannot be
// written and a known user path. Changing any one of the three gives the path beside the program.
TEST(HistoryLocation, StaysBesideTheProgramUnlessItsFolderIsNotTheUsers) {
  const std::string beside = "/usr/local/bin/history.json";
  const std::string user = "/home/ann/.local/share/tarnwick/history.json";
  const struct {
    bool history_beside;
    bool folder_writable;
    std::string user_path;
    std::string expected;
    bool per_user;
  } cases[] = {
      {false, true, user, beside, false},  // a folder of one's own: portable use
      {true, false, user, beside, false},  // a history already there is never abandoned
      {true, true, user, beside, false},   //
      {false, false, user, user, true},    // an installed program
      {false, false, "", beside, false},   // no data folder known: beside, as before
  };
  for (const auto& c : cases) {
    const HistoryLocation location =
        choose_history_location(beside, c.history_beside, c.folder_writable, c.user_path);
    EXPECT_EQ(location.path, c.expected) << c.history_beside << c.folder_writable << c.user_path;
    EXPECT_EQ(location.per_user, c.per_user) << c.history_beside << c.folder_writable;
  }
}

// A relative value counts as unset: "relative/data" falls through to the home folder, and
// "home/ann" without a data folder leaves an empty path.
TEST(HistoryLocation, UserFileFollowsXdgDataHomeThenHome) {
  const struct {
    const char* xdg_data_home;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/data/ann", "/home/ann", "/data/ann/tarnwick/history.json"},
      {nullptr, "/home/ann", "/home/ann/.local/share/tarnwick/history.json"},
      {"", "/home/ann", "/home/ann/.local/share/tarnwick/history.json"},
      {"relative/data", "/home/ann", "/home/ann/.local/share/tarnwick/history.json"},
      {"/data/ann", nullptr, "/data/ann/tarnwick/history.json"},
      {nullptr, nullptr, ""},
      {"", "", ""},
      {nullptr, "home/ann", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xdg_history_path(c.xdg_data_home, c.home), c.expected)
        << (c.xdg_data_home ? c.xdg_data_home : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(HistoryLocation, FirstSaveCreatesTheUsersFolderForHimAlone) {
  TempFolder dir;
  const std::filesystem::path folder = dir.path() / "share" / "tarnwick";
  ResultHistory history(HistoryLocation{(folder / "history.json").string(), true});
  history.load();
  EXPECT_EQ(history.load_status(), ResultHistory::LoadStatus::kNoFile);
  RunRecord run;
  run.score = 5;
  ASSERT_TRUE(history.append(run));

  namespace fs = std::filesystem;
  for (const fs::path& made : {folder, folder.parent_path()}) {
    ASSERT_TRUE(fs::is_directory(made)) << made;
    // The mask drops bits such as set-group-ID that a folder may inherit; what is left must be
    // exactly 0700.
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
  }
  ResultHistory again(HistoryLocation{(folder / "history.json").string(), true});
  again.load();
  EXPECT_EQ(again.runs(), history.runs());
}

}  // namespace
}  // namespace tarnwick
