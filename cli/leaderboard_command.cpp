// tarnwick-cli leaderboard: the online boards the window's leaderboard tab shows.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/server_flags.h"
#include "common/run_type.h"
#include "net/leaderboard_client.h"
#include "net/leaderboard_report.h"
#include "sys/system_info.h"

namespace tarnwick::cli {
namespace {

// The defaults show both boards. An empty server or file name is passed on as it is, and
// endpoint_from_flags deals with it.
struct LeaderboardOptions {
  std::vector<RunType> types = {RunType::single, RunType::multi};  // boards to show, in order
  bool json = false;                                               // print JSON instead of tables
  std::string server;                                              // --server, empty: built-in
  std::string ca_file;                                             // --ca-file, empty: built-in
};

LeaderboardOptions parse_options(const Args& args) {
  LeaderboardOptions options;
  bool type_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (is_run_type(arg)) {
      // A second type is refused even if it repeats the first, so "single single" is an error like
      // "single multi".
      if (type_given) throw UsageError(arg + ": give at most one board type");
      // Replaces the default pair with the one board asked for; the loops in leaderboard_command
      // then run once.
      options.types = {is_single_run(arg) ? RunType::single : RunType::multi};
      type_given = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--server") {
      options.server = next_value(args, i);
    } else if (arg == "--ca-file") {
      options.ca_file = next_value(args, i);
    } else {
      throw UsageError(arg +
                       ": unknown option for leaderboard (try tarnwick-cli leaderboard --help)");
    }
  }
  return options;
}

const char* title_of(RunType type) {
  return type == RunType::single ? "Single-Core" : "Multi-Core";
}

}  // namespace

const char* leaderboard_usage() {
  return "usage: tarnwick-cli leaderboard [single|multi] [--json] [--server HOST[:PORT]]\n"
         "                                [--ca-file FILE]\n"
         "  Fetches the online leaderboards (both without a type); \"*\" marks this machine.\n"
         "  --json                the boards as one JSON object keyed by type\n"
         "  --server HOST[:PORT]  another leaderboard server (port 443 by default)\n"
         "  --ca-file FILE        trust only the certificate authorities in this PEM file\n";
}

// Fetches all the boards first and prints afterwards, so stdout gets either every board asked for
// or nothing.
int leaderboard_command(const Args& args) {
  const LeaderboardOptions options = parse_options(args);

  // One board at a time: the client keeps a single error text for both.
  LeaderboardClient client(endpoint_from_flags(options.server, options.ca_file));
  bool failed = false;
  for (const RunType type : options.types) {
    // Each fetch is followed by shutdown and by reading the error before the next board starts;
    // otherwise the second board's result could hide the first one's error.
    client.fetch(type);
    client.shutdown();
    const std::string error = client.status().fetch_error;
    if (!error.empty()) {
      std::fprintf(stderr, "tarnwick-cli: leaderboard %s: %s\n", run_type_name(type),
                   error.c_str());
      // Goes on to the next board, so one call reports the errors of both.
      failed = true;
    }
  }
  if (failed) return kExitFailure;

  // Passed to both output forms, which need this machine's processor name to mark its entries.
  const std::string own_cpu = probe_system_info().cpu_name;
  if (options.json) {
    // Starts as an object, and ordered_json keeps the order of insertion, so "single" comes before
    // "multi" when both are shown.
    nlohmann::ordered_json boards = nlohmann::ordered_json::object();
    for (const RunType type : options.types) {
      boards[run_type_name(type)] = board_to_json(client.board(type), own_cpu);
    }
    // Names come from the server; a byte that is not UTF-8 is replaced rather than failing.
    std::printf("%s\n",
                boards.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return kExitOk;
  }
  // Goes by index because the blank line belongs between two boards and not before the first.
  for (size_t i = 0; i < options.types.size(); ++i) {
    const RunType type = options.types[i];
    if (i > 0) std::printf("\n");
    std::printf("%s\n%s", title_of(type), format_board_table(client.board(type), own_cpu).c_str());
  }
  return kExitOk;
}

}  // namespace tarnwick::cli
