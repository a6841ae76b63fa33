// What tarnwick-leaderboard does with its command line.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::server {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Runs the program with the arguments after its name; returns the exit status.
int run_program(const std::vector<std::string>& args);

}  // namespace tarnwick::server
