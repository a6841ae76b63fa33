// What tarnwick-cli and tarnwick-leaderboard share in reading their command lines: the usage
// error, the exit codes, the --help scan, flag values and whole numbers.
#pragma once

#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A command line that cannot be followed; the message is one line naming the flag. The programs
// print it after their own name and exit with kExitUsage.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the command ran but could not do its work
inline constexpr int kExitUsage = 2;

// True when any argument is "--help" or "-h": the program shows its usage and does nothing else.
bool asks_for_help(const std::vector<std::string>& args);

// The value after the flag args[i], moving i onto it. Throws UsageError "<flag>: missing value"
// when the flag is the last argument.
const std::string& next_value(const std::vector<std::string>& args, size_t& i);

// `text` as a whole decimal number of type Int (an optional '-', then digits, nothing else);
// nothing when it is not one or does not fit.
template <typename Int>
std::optional<Int> parse_whole_number(std::string_view text) {
  Int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace tarnwick
