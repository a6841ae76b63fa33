/*
 * Scans arguments for a help flag and steps an index from a flag to its value.
 */
#include "common/command_line.h"

namespace tarnwick {

bool asks_for_help(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

const std::string& next_value(const std::vector<std::string>& args, size_t& i) {
  // i must already be a valid index, as the message reads args[i].
  if (i + 1 >= args.size()) throw UsageError(args[i] + ": missing value");
  return args[++i];
}

}  // namespace tarnwick
