// One history file shared by several processes, and files a save must not replace: the history
// written from child processes, some of them without root's powers.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "history/result_history.h"
#include "tests/support/temp_folder.h"

namespace tarnwick {
namespace {

using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;

namespace fs = std::filesystem;

RunRecord tagged_run(const std::string& tag, int number) {
  return make_run_record("2026-12-17T05:00:00", tag, "single", 1000 + number, 120.0, 1);
}

// The runs of the history at `path` as a fresh program would load them.
std::vector<RunRecord> stored_runs(const std::string& path) {
  ResultHistory history(path);
  history.load();
  return history.runs();
}

std::vector<RunRecord> runs_tagged(const std::vector<RunRecord>& runs, const std::string& tag) {
  std::vector<RunRecord> found;
  for (const RunRecord& run : runs) {
    if (run.cpu == tag) found.push_back(run);
  }
  return found;
}

// Exit codes of the child processes beyond their own results.
constexpr int kCouldNotDropRoot = 90;
constexpr int kDied = -1;

// A pipe whose end tells waiting children to start.
struct Gate {
  int read = -1;
  int write = -1;
};

// Runs `body` in a child process, started when `gate` is closed by every other holder, and
// returns the child's pid. With `unprivileged`, a child of root first becomes "nobody", so that
// file permissions bind it as they bind a user.
pid_t start_child(const std::function<int()>& body, bool unprivileged = false, Gate gate = {}) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (unprivileged && ::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
      ::_exit(kCouldNotDropRoot);
    }
  }
  if (gate.read >= 0) {
    ::close(gate.write);
    char byte;
    while (::read(gate.read, &byte, 1) > 0) {
    }
  }
  ::_exit(body());
}

int finish_child(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return kDied;
  return WEXITSTATUS(status);
}

int in_child(const std::function<int()>& body, bool unprivileged = false) {
  return finish_child(start_child(body, unprivileged));
}

// Starts every body in its own process at the same moment and returns their exit codes.
std::vector<int> at_once(const std::vector<std::function<int()>>& bodies) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  const Gate gate{ends[0], ends[1]};
  std::vector<pid_t> children;
  for (const auto& body : bodies) children.push_back(start_child(body, false, gate));
  ::close(gate.read);
  ::close(gate.write);  // every child sees the end of the pipe and starts
  std::vector<int> codes;
  for (pid_t child : children) codes.push_back(finish_child(child));
  return codes;
}

// Appends `count` runs tagged `tag`, one save each; exit 0 when every save succeeded.
std::function<int()> appender(const std::string& path, const std::string& tag, int count) {
  return [=] {
    ResultHistory history(path);
    history.load();
    for (int i = 0; i < count; ++i) {
      if (!history.append(tagged_run(tag, i))) return 1;
    }
    return 0;
  };
}

class SharedHistory : public ::testing::Test {
 protected:
  std::string history_path() const { return dir_.file("history.json"); }
  TempFolder dir_;
};

TEST_F(SharedHistory, TwoHistoriesOnOneFileEachKeepTheOthersRun) {
  ResultHistory window(history_path());
  ResultHistory cli(history_path());
  window.load();
  cli.load();
  ASSERT_TRUE(window.append(tagged_run("window", 1)));
  ASSERT_TRUE(cli.append(tagged_run("cli", 1)));
  EXPECT_EQ(stored_runs(history_path()),
            (std::vector<RunRecord>{tagged_run("window", 1), tagged_run("cli", 1)}));
  // After its save each list shows what the file holds.
  EXPECT_EQ(cli.runs(), stored_runs(history_path()));
  ASSERT_TRUE(window.append(tagged_run("window", 2)));
  EXPECT_EQ(window.runs(), (std::vector<RunRecord>{tagged_run("window", 1), tagged_run("cli", 1),
                                                   tagged_run("window", 2)}));
}

TEST_F(SharedHistory, TwoProcessesAppendingAtOnceEndWithEveryRun) {
  constexpr int kEach = 100;
  const std::vector<int> codes = at_once(
      {appender(history_path(), "first", kEach), appender(history_path(), "second", kEach)});
  EXPECT_EQ(codes, (std::vector<int>{0, 0}));

  const std::vector<RunRecord> runs = stored_runs(history_path());
  EXPECT_EQ(runs.size(), 2u * kEach);
  for (const std::string tag : {"first", "second"}) {
    std::vector<RunRecord> expected;
    for (int i = 0; i < kEach; ++i) expected.push_back(tagged_run(tag, i));
    EXPECT_EQ(runs_tagged(runs, tag), expected) << tag << " lost or reordered runs";
  }
}

TEST_F(SharedHistory, DeletionsInOneProcessKeepTheRunsAnotherAppends) {
  constexpr int kOld = 50;
  constexpr int kNew = 100;
  {
    ResultHistory seed(history_path());
    for (int i = 0; i < kOld; ++i) ASSERT_TRUE(seed.append(tagged_run("old", i)));
  }
  const auto deleter = [path = history_path()] {
    ResultHistory history(path);
    history.load();
    // The oldest run shown is always an old one while any is left.
    for (int i = 0; i < kOld; ++i) {
      if (history.runs().empty() || history.runs()[0].cpu != "old") return 2;
      if (!history.remove_at(0)) return 1;
    }
    return 0;
  };
  const std::vector<int> codes = at_once({deleter, appender(history_path(), "new", kNew)});
  EXPECT_EQ(codes, (std::vector<int>{0, 0}));

  std::vector<RunRecord> expected;
  for (int i = 0; i < kNew; ++i) expected.push_back(tagged_run("new", i));
  EXPECT_EQ(stored_runs(history_path()), expected);
}

TEST_F(SharedHistory, DeletionRemovesTheRunThatWasClickedWhereverItIsNow) {
  const RunRecord a = tagged_run("a", 0), b = tagged_run("b", 0), c = tagged_run("c", 0);
  ResultHistory stale(history_path());
  ASSERT_TRUE(stale.append(a));
  ASSERT_TRUE(stale.append(b));
  ASSERT_TRUE(stale.append(b));  // two equal runs: one click deletes one of them

  ResultHistory other(history_path());
  other.load();
  ASSERT_TRUE(other.remove_at(0));  // a goes; the file is now b, b
  ASSERT_TRUE(other.append(c));     // b, b, c

  // The stale list still shows a, b, b: its row 1 is b, which now stands at index 0.
  ASSERT_TRUE(stale.remove_at(1));
  EXPECT_EQ(stored_runs(history_path()), (std::vector<RunRecord>{b, c}));
  EXPECT_EQ(stale.runs(), (std::vector<RunRecord>{b, c}));

  // A run another program deleted already is not there to delete; nothing else goes.
  ResultHistory late(history_path());
  late.load();
  ASSERT_TRUE(other.remove_at(2));  // c, in its list b, b, c
  ASSERT_TRUE(late.remove_at(1));   // c again, from a list that still shows b, c
  EXPECT_EQ(stored_runs(history_path()), std::vector<RunRecord>{b});
  EXPECT_EQ(late.runs(), std::vector<RunRecord>{b});
}

// Sets or clears the immutable flag of the file at `path`; false where the file system or the
// process's capabilities do not allow it.
bool set_immutable(const std::string& path, bool immutable) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

struct FileState {
  std::string bytes;
  ino_t inode = 0;
  mode_t mode = 0;
  timespec modified{};
  bool operator==(const FileState& other) const {
    return bytes == other.bytes && inode == other.inode && mode == other.mode &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

FileState state_of(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return {read_file(path), info.st_ino, info.st_mode, info.st_mtim};
}

// A history file that the user may not replace, made so by `protect` and undone by `release`.
struct ProtectedCase {
  const char* name;
  bool needs_privilege;  // only root on a file system with file flags can set it up
  std::function<bool(const TempFolder&, const std::string&)> protect;
  std::function<void(const TempFolder&, const std::string&)> release;
};

TEST_F(SharedHistory, FileTheUserMayNotWriteIsLeftAsItIsAndTheSaveFails) {
  const ProtectedCase cases[] = {
      {"read-only file", false,
       [](const TempFolder&, const std::string& file) { return ::chmod(file.c_str(), 0444) == 0; },
       [](const TempFolder&, const std::string& file) { ::chmod(file.c_str(), 0644); }},
      {"immutable file", true,
       [](const TempFolder&, const std::string& file) { return set_immutable(file, true); },
       [](const TempFolder&, const std::string& file) { set_immutable(file, false); }},
      {"read-only folder", false,
       [](const TempFolder& dir, const std::string& file) {
         return ::chmod(file.c_str(), 0666) == 0 && ::chmod(dir.path().c_str(), 0555) == 0;
       },
       [](const TempFolder& dir, const std::string&) { ::chmod(dir.path().c_str(), 0777); }},
  };
  for (const ProtectedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // the unprivileged child may write here
    const std::string path = dir.file("history.json");
    {
      ResultHistory seed(path);
      ASSERT_TRUE(seed.append(tagged_run("kept", 0)));
    }
    if (!c.protect(dir, path)) {
      c.release(dir, path);
      if (c.needs_privilege) {
        std::cout << "[   NOTE   ] cannot make an " << c.name
                  << " here; that case is not checked\n";
      } else {
        ADD_FAILURE() << "cannot make a " << c.name << " here";
      }
      continue;
    }
    const FileState before = state_of(path);
    const std::vector<std::string> entries = dir.entries();

    const int appended = in_child(
        [&] {
          ResultHistory history(path);
          history.load();
          if (history.append(tagged_run("refused", 0))) return 1;
          // The run stays in the list for as long as the program runs.
          if (history.runs() !=
              std::vector<RunRecord>{tagged_run("kept", 0), tagged_run("refused", 0)}) {
            return 2;
          }
          if (history.remove_at(0)) return 3;
          return history.runs() == std::vector<RunRecord>{tagged_run("refused", 0)} ? 0 : 4;
        },
        /*unprivileged=*/true);
    EXPECT_EQ(appended, 0);
    EXPECT_TRUE(state_of(path) == before) << read_file(path);
    EXPECT_EQ(dir.entries(), entries);
    c.release(dir, path);
  }
}

TEST_F(SharedHistory, SymbolicLinkIsWrittenThroughToItsTarget) {
  fs::create_directories(dir_.path() / "program");
  fs::create_directories(dir_.path() / "data" / "deeper");
  const std::string target = dir_.file("data/history.json");
  const std::string link = dir_.file("program/history.json");
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // (link, what it names)
  } cases[] = {
      {"absolute", {{link, target}}},
      {"relative", {{link, "../data/history.json"}}},
      {"chain", {{link, "../data/deeper/hop"}, {dir_.file("data/deeper/hop"), "../history.json"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [from, to] : c.links) {
      fs::remove(from);
      fs::create_symlink(to, from);
    }
    fs::remove(target);
    fs::remove(target + ".lock");
    {
      ResultHistory seed(target);
      ASSERT_TRUE(seed.append(tagged_run("before", 0)));
    }

    ResultHistory history(link);
    history.load();
    ASSERT_EQ(history.runs().size(), 1u);
    ASSERT_TRUE(history.append(tagged_run("through", 0)));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(stored_runs(target),
              (std::vector<RunRecord>{tagged_run("before", 0), tagged_run("through", 0)}));
    // The lock and the temporary file live beside the target, not beside the link.
    EXPECT_TRUE(fs::exists(target + ".lock"));
    std::vector<std::string> beside_link;
    for (const auto& entry : fs::directory_iterator(dir_.path() / "program")) {
      beside_link.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(beside_link, std::vector<std::string>{"history.json"});
  }

  // A link to a file that does not exist yet creates that file.
  fs::remove(link);
  fs::remove(target);
  fs::create_symlink(target, link);
  ResultHistory fresh(link);
  fresh.load();
  ASSERT_TRUE(fresh.append(tagged_run("first", 0)));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(stored_runs(target), std::vector<RunRecord>{tagged_run("first", 0)});

  // A target that is not a history is kept beside the target, not beside the link.
  write_file(target, "not json");
  ResultHistory repaired(link);
  repaired.load();
  ASSERT_TRUE(repaired.append(tagged_run("after", 0)));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(stored_runs(target), std::vector<RunRecord>{tagged_run("after", 0)});
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "data")) {
    if (entry.path().filename().string().rfind("history.json.unreadable-", 0) == 0) {
      EXPECT_EQ(read_file(entry.path().string()), "not json");
      ++kept;
    }
  }
  EXPECT_EQ(kept, 1);

  // A loop of links names no file: nothing is written.
  const std::string loop = dir_.file("loop.json");
  fs::create_symlink("loop.json", loop);
  ResultHistory looped(loop);
  EXPECT_FALSE(looped.append(tagged_run("nowhere", 0)));
  EXPECT_TRUE(fs::is_symlink(loop));
  EXPECT_FALSE(fs::exists(loop + ".lock"));
}

}  // namespace
}  // namespace tarnwick
