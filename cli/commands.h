// The subcommands of tarnwick-cli. Each lives in its own <name>_command.cpp, takes the
// arguments after its name and returns the process exit code (common/command_line.h). A wrong
// flag or value throws UsageError: main prints "tarnwick-cli: <message>" on one line and exits
// with kExitUsage. main answers --help for every subcommand before calling it.
#pragma once

#include <string>
#include <vector>

#include "common/command_line.h"

namespace tarnwick::cli {

using Args = std::vector<std::string>;

inline constexpr int kExitCancelled = 130;  // Ctrl-C

int run_command(const Args& args);
int sysinfo_command(const Args& args);
int history_command(const Args& args);
int leaderboard_command(const Args& args);
int cores_command(const Args& args);

// Usage text of each subcommand, for its own --help and for tarnwick-cli --help.
const char* run_usage();
const char* sysinfo_usage();
const char* history_usage();
const char* leaderboard_usage();
const char* cores_usage();

}  // namespace tarnwick::cli
