// tarnwick-cli history: the stored runs, read from the file the window uses, as it reads them.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "history/history_report.h"
#include "history/result_history.h"

namespace tarnwick::cli {
namespace {

// Writes all of `text`, including any NUL bytes a stored name may hold.
void write_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// kTable is also what parse_format starts from, so there it doubles as "no format chosen yet".
enum class Format { kTable, kJson, kCsv };

// The table has no option of its own and results from giving none. Anything other than the two
// known options throws.
Format parse_format(const Args& args) {
  Format format = Format::kTable;
  for (const std::string& arg : args) {
    Format chosen;
    if (arg == "--json") {
      chosen = Format::kJson;
    } else if (arg == "--csv") {
      chosen = Format::kCsv;
    } else {
      throw UsageError(arg + ": unknown option for history (try tarnwick-cli history --help)");
    }
    // Only two different formats clash: "--json --json" passes, while "--json --csv" throws at the
    // second one.
    if (format != Format::kTable && format != chosen) {
      throw UsageError(arg + ": --json and --csv cannot be combined");
    }
    format = chosen;
  }
  return format;
}

}  // namespace

const char* history_usage() {
  return "usage: tarnwick-cli history [--json | --csv]\n"
         "  Lists the runs stored in \"history.json\", oldest first, and names that file on\n"
         "  stderr. The file is beside the program, or, when the program's folder is not\n"
         "  writable and holds none, in $XDG_DATA_HOME/tarnwick (~/.local/share/tarnwick).\n"
         "  --json  the runs as a JSON array\n"
         "  --csv   a header line, then one line per run\n";
}

// Messages about the file go to stderr and the runs to stdout, so redirected output holds nothing
// but the chosen format.
int history_command(const Args& args) {
  const Format format = parse_format(args);

  ResultHistory history;
  history.load();
  // Ends before anything reaches stdout, so a script never takes a damaged file for an empty
  // history. A file that does not exist yet is no error and goes on below.
  if (history.load_status() == ResultHistory::LoadStatus::kUnreadable) {
    std::fprintf(stderr,
                 "tarnwick-cli: history: %s could not be read as a result history; "
                 "the file was left untouched\n",
                 history.path().c_str());
    return kExitFailure;
  }
  // On stderr, so that --json and --csv output stays as it was.
  std::fprintf(
      stderr, "tarnwick-cli: history file: %s%s\n", history.path().c_str(),
      history.load_status() == ResultHistory::LoadStatus::kNoFile ? " (not created yet)" : "");

  const auto& runs = history.runs();
  switch (format) {
    case Format::kJson:
      // The line end is added here for the JSON; the CSV and the table are written just as their
      // functions return them.
      write_out(history_to_json_array(runs) + "\n");
      break;
    case Format::kCsv:
      write_out(history_to_csv(runs));
      break;
    case Format::kTable:
      // Only the table has a sentence for an empty history. The other two formats go through their
      // own functions, so programs reading them get no prose.
      if (runs.empty()) {
        std::printf("No runs yet (%s)\n", history.path().c_str());
      } else {
        write_out(format_history_table(runs));
      }
      break;
  }
  // stdout is buffered, so a full disk may show only when the rest is flushed; that has to turn
  // into a failing exit code.
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

}  // namespace tarnwick::cli
