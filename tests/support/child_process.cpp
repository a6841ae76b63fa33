/*
 * Runs a program as a child process with its output sent to files, and reports its exit code and
 * what it wrote. The constructor prepares arguments and paths, forks and execs; the parent then
 * signals or waits through pid_, which becomes -1 once the child is reaped, so that a later call
 * cannot signal a reused process id. Output is read back from the files, so it is complete only
 * after the child has ended.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

#include "tests/support/temp_folder.h"

namespace tarnwick::test_support {

ChildProcess::ChildProcess(ChildSetup setup) : setup_(std::move(setup)) {
  if (setup_.argv.empty()) throw std::invalid_argument("a child process needs a program");
  // Everything exec needs is made before fork: the child only calls async-signal-safe functions
  // (and `before_exec`).
  std::vector<char*> argv;
  for (std::string& arg : setup_.argv) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (setup_.environment) {
    for (std::string& variable : *setup_.environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
  }
  // A bare program name is looked up in PATH here, where the lookup may allocate.
  if (setup_.argv[0].find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t begin = 0;
    while (begin <= folders.size()) {
      // The last folder has no colon after it, so find gives npos and min cuts that to the size:
      // "/usr/bin:/bin" yields ends 8 and 13, then begin 14 stops the loop.
      const size_t end = std::min(folders.find(':', begin), folders.size());
      const std::string candidate = folders.substr(begin, end - begin) + "/" + setup_.argv[0];
      if (end > begin && access(candidate.c_str(), X_OK) == 0) {
        setup_.argv[0] = candidate;
        // The assignment may move the string's buffer, so the pointer taken earlier is renewed.
        argv[0] = setup_.argv[0].data();
        break;
      }
      begin = end + 1;
    }
  }
  const std::string out = setup_.out.empty() ? "/dev/null" : setup_.out.string();
  const std::string err = setup_.err.empty() ? "/dev/null" : setup_.err.string();
  // Opening one file twice would give two offsets and let the streams overwrite each other; a
  // shared descriptor appends both in turn.
  const bool one_file = !setup_.out.empty() && setup_.out == setup_.err;
  const std::string folder = setup_.working_folder.string();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = one_file ? out_fd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(125);
    // Done after the files are opened, so relative output paths count from the parent's folder.
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(125);
    if (setup_.before_exec && !setup_.before_exec()) _exit(126);
    if (setup_.environment) {
      execve(argv[0], argv.data(), envp.data());
    } else {
      execv(argv[0], argv.data());
    }
    // Reached only when exec fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    wait_for_exit();
  }
}

void ChildProcess::send(int signal_number) {
  if (pid_ > 0) kill(pid_, signal_number);
}

int ChildProcess::wait_for_exit() {
  if (pid_ <= 0) return -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child ended by a signal reports 128 plus its number, so SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<int> ChildProcess::wait_for_exit_within(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    // On a timeout the child keeps running and pid_ stays, so the caller can wait again or send a
    // signal.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ChildOutcome ChildProcess::finish() {
  ChildOutcome outcome;
  outcome.exit_code = wait_for_exit();
  outcome.out = out();
  outcome.err = err();
  return outcome;
}

std::string ChildProcess::out() const {
  return setup_.out.empty() ? std::string() : read_file(setup_.out);
}

std::string ChildProcess::err() const {
  return setup_.err.empty() ? std::string() : read_file(setup_.err);
}

ChildOutcome run_to_end(ChildSetup setup) {
  return ChildProcess(std::move(setup)).finish();
}

std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    // Inherited entries for changed names are left out, so the values appended below do not
    // compete with old ones. An empty value sets the variable to empty and does not remove it.
    if (changes.count(variable.substr(0, variable.find('='))) == 0) variables.push_back(variable);
  }
  for (const auto& [name, value] : changes) variables.push_back(name + "=" + value);
  return variables;
}

std::vector<std::string> sanitizer_environment() {
  std::vector<std::string> variables;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
  }
  return variables;
}

}  // namespace tarnwick::test_support
