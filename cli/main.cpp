/*
 * Looks up the first command-line word in a table of commands and runs the matching entry with the
 * remaining words. Each entry pairs a name with the function that does the work and one that
 * returns its help text, so a new row also shows up in the general help. The command's return
 * value becomes the exit code.
 */
#include <cstdio>
#include <string>

#include "cli/commands.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::cli;

struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* (*usage)();
};

constexpr Command kCommands[] = {
    {"run", run_command, run_usage},
    {"sysinfo", sysinfo_command, sysinfo_usage},
    {"history", history_command, history_usage},
    {"leaderboard", leaderboard_command, leaderboard_usage},
    {"cores", cores_command, cores_usage},
};

void print_help() {
  std::printf(
      "tarnwick-cli: the Tarnwick CPU benchmark without a window\n\n"
      "usage: tarnwick-cli <command> [options]\n"
      "       tarnwick-cli --help\n");
  for (const Command& command : kCommands) std::printf("\n%s", command.usage());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    // A missing command prints the same help as --help but exits with the usage code, so a script
    // can tell the two apart.
    print_help();
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    print_help();
    return kExitOk;
  }
  for (const Command& command : kCommands) {
    if (name != command.name) continue;
    // For `tarnwick-cli run multi --json` this holds the two words multi and --json.
    const Args args(argv + 2, argv + argc);
    if (asks_for_help(args)) {
      std::fputs(command.usage(), stdout);
      return kExitOk;
    }
    try {
      return command.run(args);
    } catch (const UsageError& e) {
      std::fprintf(stderr, "tarnwick-cli: %s\n", e.what());
      return kExitUsage;
    }
  }
  std::fprintf(stderr, "tarnwick-cli: unknown command '%s' (try tarnwick-cli --help)\n",
               name.c_str());
  return kExitUsage;
}
