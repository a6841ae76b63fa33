// Where the real programs keep their history: tarnwick-cli and a program that saves a result as
// `run --save` does, copied into a scratch folder and run as an unprivileged user ("nobody" when
// the tests run as root), with HOME and XDG_DATA_HOME pointing into the scratch folder.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Outcome = tarnwick::test_support::ChildOutcome;

class HistoryLocationProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = root_folder_.path();
    fs::create_directories(root_ / "program");
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "output");
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::copy_file(TARNWICK_CLI_PROGRAM, root_ / "program" / "tarnwick-cli");
    fs::copy_file(TARNWICK_SAVE_RUN_PROGRAM, root_ / "program" / "tarnwick-save-run");
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      uid_ = nobody ? nobody->pw_uid : 65534;
      gid_ = nobody ? nobody->pw_gid : 65534;
      ASSERT_EQ(::chown((root_ / "home").c_str(), uid_, gid_), 0);
    }
  }
  // The folder goes with the fixture, once it may be written again.
  void TearDown() override { fs::permissions(root_ / "program", fs::perms::owner_all); }

  // The program folder as an installed program finds it (read-only) or as an unpacked one does.
  void set_program_folder_writable(bool writable) {
    fs::permissions(root_ / "program", writable
                                           ? fs::perms::all
                                           : fs::perms::owner_read | fs::perms::owner_exec |
                                                 fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
  }

  // Runs program/<name> with `args` as the unprivileged user, with a fresh environment.
  Outcome run(const std::string& name, const std::vector<std::string>& args,
              const std::string& xdg_data_home = "") {
    tarnwick::test_support::ChildSetup setup;
    setup.argv = {(root_ / "program" / name).string()};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.out = root_ / "output" / "out";
    setup.err = root_ / "output" / "err";
    std::vector<std::string> env{"HOME=" + (root_ / "home").string(), "PATH=/usr/bin:/bin"};
    if (!xdg_data_home.empty()) env.push_back("XDG_DATA_HOME=" + xdg_data_home);
    for (std::string& variable : tarnwick::test_support::sanitizer_environment()) {
      env.push_back(std::move(variable));
    }
    setup.environment = std::move(env);
    const uid_t uid = uid_;
    const gid_t gid = gid_;
    setup.before_exec = [uid, gid] {
      return ::geteuid() != 0 ||
             (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0);
    };
    return tarnwick::test_support::run_to_end(std::move(setup));
  }

  // The scores `tarnwick-cli history --json` lists, checking that it names `file` on stderr.
  std::vector<int> listed_scores(const fs::path& file, const std::string& xdg_data_home = "") {
    const Outcome listed = run("tarnwick-cli", {"history", "--json"}, xdg_data_home);
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.err.find("history file: " + file.string()), std::string::npos) << listed.err;
    std::vector<int> scores;
    for (const auto& run : nlohmann::json::parse(listed.out)) scores.push_back(run["score"]);
    return scores;
  }

  tarnwick::test_support::TempFolder root_folder_{"tarnwick-location-test"};
  fs::path root_;
  uid_t uid_ = ::geteuid();
  gid_t gid_ = ::getegid();
};

TEST_F(HistoryLocationProgram, InstalledProgramKeepsItsHistoryInTheUsersDataFolder) {
  set_program_folder_writable(false);
  const fs::path user_file = root_ / "home" / ".local" / "share" / "tarnwick" / "history.json";

  EXPECT_TRUE(listed_scores(user_file).empty());
  const Outcome saved = run("tarnwick-save-run", {"4100"});
  ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
  EXPECT_NE(saved.out.find("saved to " + user_file.string()), std::string::npos) << saved.out;
  // A second start reads it back and adds to it.
  EXPECT_EQ(listed_scores(user_file), std::vector<int>{4100});
  ASSERT_EQ(run("tarnwick-save-run", {"4200"}).exit_code, 0);
  EXPECT_EQ(listed_scores(user_file), (std::vector<int>{4100, 4200}));
  EXPECT_FALSE(fs::exists(root_ / "program" / "history.json"));
  struct stat info {};
  ASSERT_EQ(::stat(user_file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, uid_);  // written by the unprivileged user

  // XDG_DATA_HOME, when set, is the data folder.
  const fs::path xdg = root_ / "home" / "data";
  ASSERT_EQ(run("tarnwick-save-run", {"4300"}, xdg.string()).exit_code, 0);
  EXPECT_EQ(listed_scores(xdg / "tarnwick" / "history.json", xdg.string()), std::vector<int>{4300});
}

TEST_F(HistoryLocationProgram, WritableFolderOrAHistoryThereKeepsItBesideTheProgram) {
  set_program_folder_writable(true);
  const fs::path beside = root_ / "program" / "history.json";
  ASSERT_EQ(run("tarnwick-save-run", {"3900"}).exit_code, 0);
  EXPECT_EQ(listed_scores(beside), std::vector<int>{3900});

  // The folder made read-only later still holds the history: it is read from there.
  set_program_folder_writable(false);
  EXPECT_EQ(listed_scores(beside), std::vector<int>{3900});
  EXPECT_FALSE(fs::exists(root_ / "home" / ".local"));
}

}  // namespace
