// The subcommands of tarnwick-cli. Each lives in its own <name>_command.cpp, takes the
// arguments after its name and returns the process exit code.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tarnwick::cli {

using Args = std::vector<std::string>;

// A wrong flag or value. main prints "tarnwick-cli: <message>" on one line and exits 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Exit codes shared by all subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the command ran but could not do its work
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130;  // Ctrl-C

int run_command(const Args& args);
int sysinfo_command(const Args& args);
int history_command(const Args& args);
int leaderboard_command(const Args& args);

// Usage text of each subcommand, for its own --help and for tarnwick-cli --help.
const char* run_usage();
const char* sysinfo_usage();
const char* history_usage();
const char* leaderboard_usage();

}  // namespace tarnwick::cli
