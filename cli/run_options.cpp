/*
 * Turns the words after `run` into a checked list of benchmark configurations. One pass over the
 * words collects raw values and rejects malformed ones; then the combinations are checked, because
 * flags may come in any order; last, the run type and the overrides are expanded into one
 * configuration per run. Any problem is thrown as a UsageError, so a caller never sees half-parsed
 * options.
 */
#include "cli/run_options.h"

#include <cstdint>

#include "common/run_type.h"

namespace tarnwick::cli {

namespace {

// Both limits are inclusive and are quoted in the error, together with the flag at fault.
int32_t parse_int(const std::string& flag, const std::string& text, int32_t min, int32_t max) {
  const std::optional<int32_t> number = parse_whole_number<int32_t>(text);
  if (!number) throw UsageError(flag + ": '" + text + "' is not a whole number");
  const int32_t value = *number;
  if (value < min || value > max) {
    throw UsageError(flag + ": " + text + " is out of range (" + std::to_string(min) + " to " +
                     std::to_string(max) + ")");
  }
  return value;
}

}  // namespace

// Splits off an optional unit letter and multiplies: "10m" gives 10 * 60 = 600, and "600" without
// a letter gives the same. Zero is accepted here; the caller sets its own minimum.
std::optional<int32_t> parse_duration(const std::string& text) {
  if (text.empty()) return std::nullopt;
  int32_t unit = 1;
  std::string number = text;
  switch (text.back()) {
    case 's':
      unit = 1;
      number.pop_back();
      break;
    case 'm':
      unit = 60;
      number.pop_back();
      break;
    case 'h':
      unit = 3600;
      number.pop_back();
      break;
    default:
      break;
  }
  const std::optional<int32_t> value = parse_whole_number<int32_t>(number);
  // The limit is seven days, divided by the unit so that it is checked before multiplying and the
  // product cannot overflow. For hours it is 604800 / 3600 = 168, so "168h" passes and "169h" does
  // not.
  if (!value || *value < 0 || *value > 7 * 24 * 3600 / unit) return std::nullopt;
  return *value * unit;
}

RunOptions parse_run_options(const Args& args, unsigned logical_processors) {
  RunOptions options;
  std::string mode;
  bool quick = false;
  std::optional<int32_t> width, height, samples, depth, threads;

  // A value flag given twice keeps its last value; the run type is the exception and may appear
  // once.
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inline_value;
    if (arg.rfind("--", 0) == 0) {
      // Splits at the first '=', so "--png=a=b.png" becomes the flag --png with the value
      // "a=b.png". The value may be empty: "--png=" still counts as given and is caught by the
      // check for an empty file name.
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        inline_value = arg.substr(eq + 1);
        arg.resize(eq);
      }
    }
    // Gives the text after '=' or else consumes the next word by advancing the loop index. Call it
    // once per flag: a second call would swallow another word.
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) throw UsageError(arg + ": needs a value");
      return args[++i];
    };
    // Flags that are plain switches call this, so "--json=1" is an error instead of being silently
    // accepted.
    auto no_value = [&] {
      if (inline_value) throw UsageError(arg + ": takes no value");
    };

    if (is_run_type(arg) || arg == "both") {
      if (!mode.empty()) throw UsageError("run: give one of single, multi or both, once");
      mode = arg;
    } else if (arg == "--quick") {
      no_value();
      quick = true;
    } else if (arg == "--json") {
      no_value();
      options.json = true;
    } else if (arg == "--save") {
      no_value();
      options.save = true;
    } else if (arg == "--submit") {
      no_value();
      options.submit = true;
    } else if (arg == "--repeat") {
      options.repeat = parse_int("--repeat", value(), 1, 1000);
    } else if (arg == "--wait-idle") {
      // The value only after '=': a separate word would read as the run type.
      options.wait_idle_seconds =
          inline_value ? parse_int("--wait-idle", *inline_value, 0, 86400) : 60;
    } else if (arg == "--duration") {
      const std::string text = value();
      options.duration_seconds = parse_duration(text);
      // The lower limit of 10 seconds is applied here, the upper one inside parse_duration.
      if (!options.duration_seconds || *options.duration_seconds < 10) {
        throw UsageError("--duration: '" + text +
                         "' is not a time from 10s to 168h (90s, 10m, 2h)");
      }
    } else if (arg == "--svg") {
      options.svg_path = value();
      if (options.svg_path.empty()) throw UsageError("--svg: needs a file name");
    } else if (arg == "--png") {
      options.png_path = value();
      if (options.png_path.empty()) throw UsageError("--png: needs a file name");
    } else if (arg == "--server") {
      options.server = value();
      if (options.server.empty()) throw UsageError("--server: needs HOST[:PORT]");
    } else if (arg == "--ca-file") {
      options.ca_file = value();
      if (options.ca_file.empty()) throw UsageError("--ca-file: needs a file name");
    } else if (arg == "--size") {
      const std::string text = value();
      const size_t x = text.find('x');
      if (x == std::string::npos) throw UsageError("--size: '" + text + "' is not WIDTHxHEIGHT");
      width = parse_int("--size", text.substr(0, x), 1, 32768);
      height = parse_int("--size", text.substr(x + 1), 1, 32768);
      // Pixel offsets are 32-bit: the RGBA buffer must stay below 2 GiB.
      if (int64_t{*width} * *height * 4 >= (int64_t{1} << 31)) {
        throw UsageError("--size: " + text +
                         " is too large (width x height x 4 must stay below 2^31)");
      }
    } else if (arg == "--samples") {
      samples = parse_int("--samples", value(), 1, 1 << 20);
    } else if (arg == "--depth") {
      depth = parse_int("--depth", value(), 1, 10000);
    } else if (arg == "--threads") {
      threads = parse_int("--threads", value(), 1, 4096);
    } else {
      // Quotes the word as typed, including any "=value" that was cut from `arg`.
      throw UsageError("run: unknown option '" + args[i] + "' (see tarnwick-cli run --help)");
    }
  }

  // Tests whether the flags were given, not their values, so asking for the official size
  // explicitly still makes the workload custom. Width stands for height too, as --size sets both.
  const bool custom = width || samples || depth || threads;
  if (quick && custom) {
    throw UsageError("--quick: cannot be combined with --size, --samples, --depth or --threads");
  }
  // Refuses just an explicit `both`; with no run type, --threads selects a single run further
  // down.
  if (threads && mode == "both") {
    throw UsageError("--threads: cannot be combined with 'both' (it sets one thread count)");
  }
  options.workload = quick ? Workload::quick : custom ? Workload::custom : Workload::official;
  if (options.workload != Workload::official) {
    if (options.save) throw UsageError("--save: only official runs are stored in the history");
    if (options.submit) throw UsageError("--submit: only official runs go to the leaderboard");
  }
  // Either flag would have no effect without --submit, so it is refused. If both were given, the
  // message names --server.
  if ((!options.server.empty() || !options.ca_file.empty()) && !options.submit) {
    throw UsageError(std::string(options.server.empty() ? "--ca-file" : "--server") +
                     ": only used with --submit");
  }

  if (options.duration_seconds) {
    // The sustained mode measures how one machine holds its speed: no history, no leaderboard.
    if (mode.empty() || mode == "both") {
      throw UsageError("--duration: give single or multi (one run type, back to back)");
    }
    if (options.save || options.submit || options.repeat > 1 || options.wait_idle_seconds ||
        !options.png_path.empty()) {
      throw UsageError(
          "--duration: cannot be combined with --save, --submit, --repeat, "
          "--wait-idle or --png");
    }
  } else if (!options.svg_path.empty()) {
    throw UsageError("--svg: only used with --duration");
  }

  std::vector<bool> multi_runs;
  // "--threads 4" alone therefore yields one run with 4 threads, while no flags at all yield the
  // pair.
  if (mode.empty()) mode = threads ? kSingleRun : "both";
  if (is_single_run(mode) || mode == "both") multi_runs.push_back(false);
  if (is_multi_run(mode) || mode == "both") multi_runs.push_back(true);

  for (const bool multi : multi_runs) {
    // Starts from the official or quick configuration and replaces just what was given, so
    // "--samples 16" keeps the official size and depth. The thread count is set below, with
    // --threads applied last so that it wins: "multi --threads 6" runs 6 workers.
    BenchmarkConfig config = quick ? quick_config(false) : official_config(false);
    config.thread_count = multi ? multi_core_threads(logical_processors) : 1;
    if (width) config.width = *width;
    if (height) config.height = *height;
    if (samples) config.samples_per_pixel = *samples;
    if (depth) config.max_depth = *depth;
    if (threads) config.thread_count = *threads;
    options.runs.push_back(config);
  }
  return options;
}

}  // namespace tarnwick::cli
