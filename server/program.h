// What tarnwick-leaderboard does with its command line.
#pragma once

#include <string>
#include <vector>

#include "common/command_line.h"

namespace tarnwick::server {

// Runs the program with the arguments after its name; returns the exit status (kExitOk,
// kExitFailure, or kExitUsage for a command line it cannot follow).
int run_program(const std::vector<std::string>& args);

}  // namespace tarnwick::server
