/*
 * Turns the argument list into a Command, or throws UsageError at the first thing it cannot
 * accept. parse_command_line() picks the mode from the first word and hands the arguments to that
 * mode's parser, which walks them with one index that it shares with the helpers reading the
 * values. Each parser checks single values as it reads them and leaves the rules between options
 * until after its loop, so options may come in any order.
 */
#include "server/server_options.h"

#include <algorithm>

#include "server/address_hash.h"
#include "server/postgres_store.h"
#include "server/utc_time.h"

namespace tarnwick::server {
namespace {

// Reads the value of the option at args[i] as a whole number from `low` to `high`, both included.
// Text that does not parse and a number out of range give the same error, so callers can cast the
// result to a narrower type without another check as long as their bounds fit it.
int64_t integer_of(const std::vector<std::string>& args, size_t& i, int64_t low, int64_t high) {
  // Bound before next_value() gets `i` by reference, so that the error names the option and not
  // its value.
  const std::string& flag = args[i];
  const std::string& text = next_value(args, i);
  const std::optional<int64_t> value = parse_whole_number<int64_t>(text);
  if (!value || *value < low || *value > high) {
    throw UsageError(flag + ": expected a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", got '" + text + "'");
  }
  return *value;
}

// Fills the settings of the serve mode from args[start] on. A repeated option overwrites its
// earlier value, except --trusted-proxy, which adds to a list; options not given keep the defaults
// of ServeOptions.
ServeOptions parse_serve(const std::vector<std::string>& args, size_t start) {
  ServeOptions options;
  for (size_t i = start; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--db") {
      options.db_path = next_value(args, i);
    } else if (arg == "--bind") {
      options.bind_address = next_value(args, i);
    } else if (arg == "--port") {
      // The upper bound is the largest uint16_t, so the cast loses nothing. A given 0 still fills
      // the optional, which lets default_port() tell it from no --port at all.
      options.port = static_cast<uint16_t>(integer_of(args, i, 0, 65535));
    } else if (arg == "--cert") {
      options.http.cert_file = next_value(args, i);
    } else if (arg == "--key") {
      options.http.key_file = next_value(args, i);
    } else if (arg == "--rate-limit") {
      options.api.submissions_per_hour = integer_of(args, i, 0, 1'000'000'000);
    } else if (arg == "--max-score-per-thread") {
      options.api.score_per_thread = integer_of(args, i, 0, protocol::kMaxScore);
    } else if (arg == "--search-limit") {
      // A quarter of a minute's searches at once, then the rest spread over the minute.
      const int64_t per_minute = integer_of(args, i, 0, 1'000'000);
      options.api.searches_per_second = static_cast<double>(per_minute) / 60.0;
      // 120 a minute gives 2 a second and a burst of 30. With 3 a minute, 3 / 4 truncates to 0,
      // which would turn the limit off, so the burst is raised to 1; only a given 0 leaves it at
      // 0.
      options.api.search_burst =
          per_minute == 0 ? 0.0 : static_cast<double>(std::max<int64_t>(1, per_minute / 4));
    } else if (arg == "--board-rows") {
      options.api.board_rows = integer_of(args, i, 1, 100'000);
    } else if (arg == "--threads") {
      options.http.threads = static_cast<int>(integer_of(args, i, 1, 1024));
    } else if (arg == "--connections-per-address") {
      options.http.connections_per_address = static_cast<int>(integer_of(args, i, 0, 100'000));
    } else if (arg == "--connection-rate") {
      options.http.connections_per_second = static_cast<int>(integer_of(args, i, 0, 100'000));
    } else if (arg == "--max-connections") {
      options.http.max_connections = static_cast<int>(integer_of(args, i, 1, 1'000'000));
    } else if (arg == "--user") {
      options.user = next_value(args, i);
      // An empty name means that the server stays who it was started as, so an empty value, from
      // an unset shell variable say, is refused instead of being taken for that.
      if (options.user.empty()) throw UsageError("--user: the user name is empty");
    } else if (arg == "--address-key") {
      options.address_key_file = next_value(args, i);
      if (options.address_key_file.empty())
        throw UsageError("--address-key: the file name is empty");
    } else if (arg == "--behind-proxy") {
      options.http.behind_proxy = true;
    } else if (arg == "--trusted-proxy") {
      const std::string& range = next_value(args, i);
      if (const auto problem = range_problem(range)) throw UsageError(arg + ": " + *problem);
      options.http.trusted_proxies.push_back(range);
    } else if (arg == "--clients-per-56") {
      options.http.prefix_shares.per_56 = integer_of(args, i, 0, 1'000'000);
      // The connection settings and the API settings each hold a copy of the shares; both are set
      // here so that a prefix counts for as many clients in one as in the other.
      options.api.prefix_shares.per_56 = options.http.prefix_shares.per_56;
    } else if (arg == "--clients-per-48") {
      options.http.prefix_shares.per_48 = integer_of(args, i, 0, 1'000'000);
      options.api.prefix_shares.per_48 = options.http.prefix_shares.per_48;
    } else if (arg == "--confirmations") {
      options.confirmations = integer_of(args, i, 1, 1000);
    } else {
      throw UsageError(arg + ": unknown option (try tarnwick-leaderboard --help)");
    }
  }
  if (options.db_path.empty()) throw UsageError("--db: the file name is empty");
  if (options.address_key_file.empty()) {
    // A URI gives no local file name to add a suffix to, so the default below is for SQLite alone:
    // leaderboard.db gets leaderboard.db.address-key.
    if (is_postgres_uri(options.db_path)) {
      throw UsageError(
          "--address-key FILE is needed with a PostgreSQL database (the same key file for "
          "every server that shares it)");
    }
    options.address_key_file = options.db_path + ".address-key";
  }
  // True when exactly one of the two is given. With both empty or both set, the two sides are
  // equal and the check passes.
  if (options.http.cert_file.empty() != options.http.key_file.empty()) {
    throw UsageError(options.http.cert_file.empty() ? "--key needs --cert as well"
                                                    : "--cert needs --key as well");
  }
  if (!options.http.trusted_proxies.empty() && !options.http.behind_proxy) {
    throw UsageError("--trusted-proxy goes with --behind-proxy");
  }
  return options;
}

std::string address_hash_of(const std::vector<std::string>& args, size_t& i) {
  const std::string& hash = next_value(args, i);
  if (!is_address_hash(hash)) {
    throw UsageError(
        "--address-hash: expected " + std::to_string(kAddressHashDigits) +
        " lowercase hexadecimal digits as tarnwick-leaderboard list shows them, got '" + hash +
        "'");
  }
  return hash;
}

// Converts the UTC text to seconds since 1970, the unit in which results keep their time. The
// error can name --since outright because both callers read the value of that option.
int64_t time_of(const std::vector<std::string>& args, size_t& i) {
  const std::string& text = next_value(args, i);
  const std::optional<int64_t> seconds = parse_utc_time(text);
  if (!seconds) {
    throw UsageError("--since: expected a UTC time as YYYY-MM-DDTHH:MM:SSZ, got '" + text + "'");
  }
  return *seconds;
}

// Builds the query of the list mode. Filters left out keep the values that ResultQuery takes as
// any, and the limit stays at 100 unless --limit is given; --limit 0 lifts it. An empty --cpu is
// refused because it would select every processor.
ListOptions parse_list(const std::vector<std::string>& args, size_t start) {
  ListOptions options;
  for (size_t i = start; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--db") {
      options.db_path = next_value(args, i);
    } else if (arg == "--address-hash") {
      options.query.address_hash = address_hash_of(args, i);
    } else if (arg == "--since") {
      options.query.since = time_of(args, i);
    } else if (arg == "--limit") {
      options.query.limit = integer_of(args, i, 0, 1'000'000'000);
    } else if (arg == "--cpu") {
      options.query.cpu_name = next_value(args, i);
      if (options.query.cpu_name.empty()) throw UsageError("--cpu: the name is empty");
    } else {
      throw UsageError(arg + ": unknown option for list (try tarnwick-leaderboard --help)");
    }
  }
  if (options.db_path.empty()) throw UsageError("--db: the file name is empty");
  return options;
}

// Accepts two forms, by name or by address hash and time, and refuses mixtures and halves, because
// the options it returns decide which results are deleted.
RemoveOptions parse_remove(const std::vector<std::string>& args, size_t start) {
  RemoveOptions options;
  bool have_cpu = false;
  // Needed beside `since`, whose default of 0 is also a valid time, 1970-01-01T00:00:00Z.
  bool have_since = false;
  for (size_t i = start; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--db") {
      options.db_path = next_value(args, i);
    } else if (arg == "--address-hash") {
      options.address_hash = address_hash_of(args, i);
    } else if (arg == "--since") {
      options.since = time_of(args, i);
      have_since = true;
    } else if (arg == "--cpu") {
      options.cpu_name = next_value(args, i);
      // Set for an empty name too, so that an empty --cpu together with --since is still reported
      // as a mix of the two forms.
      have_cpu = true;
    } else if (arg == "--type") {
      options.type = next_value(args, i);
      if (!is_run_type(*options.type)) {
        throw UsageError("--type: expected single or multi, got '" + *options.type + "'");
      }
    } else {
      throw UsageError(arg + ": unknown option for remove (try tarnwick-leaderboard --help)");
    }
  }
  // One half of the address form is enough to choose it: `remove --since TIME` alone counts as by
  // address, then fails the next check with a message that asks for both halves.
  const bool by_address = !options.address_hash.empty() || have_since;
  if (have_cpu && by_address) {
    throw UsageError("remove takes either --cpu NAME or --address-hash HASH --since TIME");
  }
  if (by_address) {
    if (options.address_hash.empty() || !have_since) {
      throw UsageError("remove by address needs both --address-hash HASH and --since TIME");
    }
    // The store's remove_flood() takes no run type, so a removal by address covers both boards.
    if (options.type) throw UsageError("--type goes with --cpu only");
  } else if (!have_cpu || options.cpu_name.empty()) {
    throw UsageError("remove needs --cpu NAME, or --address-hash HASH --since TIME");
  }
  if (options.db_path.empty()) throw UsageError("--db: the file name is empty");
  return options;
}

}  // namespace

// Help is looked for first, so a command line that asks for it gets it even when other arguments
// would be refused. Only the member of Command that matches `kind` is filled in; the others keep
// their defaults.
Command parse_command_line(const std::vector<std::string>& args) {
  Command command;
  if (asks_for_help(args)) {
    command.kind = Command::Kind::kHelp;
    return command;
  }
  if (!args.empty() && args[0] == "list") {
    command.kind = Command::Kind::kList;
    command.list = parse_list(args, 1);
  } else if (!args.empty() && args[0] == "remove") {
    command.kind = Command::Kind::kRemove;
    command.remove = parse_remove(args, 1);
  } else {
    command.kind = Command::Kind::kServe;
    // A leading `serve` is skipped and anything else is parsed from the start, so `--port 80`
    // alone serves. An unknown first word such as `status` comes here too, and parse_serve()
    // refuses it as an unknown option.
    command.serve = parse_serve(args, !args.empty() && args[0] == "serve" ? 1 : 0);
  }
  return command;
}

// value_or() falls back only when no port was given, so a chosen 0 is returned as 0. The
// certificate's name alone decides the default, since parse_serve() has made sure that a key comes
// with it.
uint16_t default_port(const ServeOptions& options) {
  return options.port.value_or(options.http.cert_file.empty() ? 8080 : 443);
}

// The text is a fixed literal and cannot take in the constant's value, so a new ceiling stops the
// build until the --max-score-per-thread entry is edited as well.
static_assert(kScorePerThreadCeiling == 500, "the help text below gives the default");

// Returns a string literal, which lives as long as the program and must not be freed. The doubled
// backslashes in the list section print as single ones.
const char* usage_text() {
  return "tarnwick-leaderboard: the Tarnwick leaderboard server\n"
         "\n"
         "usage: tarnwick-leaderboard [serve] [options]\n"
         "       tarnwick-leaderboard remove --cpu NAME [--type single|multi] [--db FILE]\n"
         "       tarnwick-leaderboard remove --address-hash HASH --since TIME [--db FILE]\n"
         "       tarnwick-leaderboard list [--cpu NAME] [--address-hash HASH] [--since TIME]\n"
         "                                 [--limit N] [--db FILE]\n"
         "       tarnwick-leaderboard --help\n"
         "\n"
         "serve (the default): answers GET /api.php?type=single|multi and POST /api.php, and\n"
         "  shows the boards as a web page at / (/?type=multi&cpu=NAME for a board and search)\n"
         "  --db FILE|URI      SQLite database, created when missing (default leaderboard.db),\n"
         "                     or a PostgreSQL database: postgresql://user@host/dbname\n"
         "                     (the password from ~/.pgpass or PGPASSWORD)\n"
         "  --bind ADDRESS     address to listen on (default 127.0.0.1)\n"
         "  --port N           port (default 443 with --cert, 8080 without; 0: any free port)\n"
         "  --cert FILE        PEM certificate chain: serve HTTPS (needs --key)\n"
         "  --key FILE         PEM private key of the certificate, unencrypted\n"
         "  --rate-limit N     submissions per client and hour (default 60; 0: none); a client\n"
         "                     is one IPv4 address or one IPv6 /64\n"
         "  --clients-per-56 N clients' worth of every per-client limit that one IPv6 /56 may\n"
         "                     use together (default 4; 0: no limit of its own)\n"
         "  --clients-per-48 N the same for one IPv6 /48 (default 16)\n"
         "  --search-limit N   page searches per client and minute, a quarter of them\n"
         "                     at once (default 120; 0: none)\n"
         "  --max-score-per-thread N\n"
         "                     refuse a result above N times its threads (default 500;\n"
         "                     0: none)\n"
         "  --board-rows N     most rows in one board, in the API and on the page (default 100)\n"
         "  --confirmations N  networks (IPv4 /24s, IPv6 /48s) that must send results of a\n"
         "                     processor with one thread count before results claiming that\n"
         "                     many count (default 2; 1: every result counts at once); a row\n"
         "                     without a confirmed count ranks below every row with one\n"
         "  --threads N        requests answered at once (default 32); connections that wait\n"
         "                     for a request hold no thread\n"
         "  --connections-per-address N\n"
         "                     open connections one client may hold (default 64;\n"
         "                     0: no cap; not applied to a trusted proxy)\n"
         "  --connection-rate N\n"
         "                     new HTTPS connections one client may open each second, after a\n"
         "                     burst of twice as many (default 50; 0: no limit; not applied\n"
         "                     to a trusted proxy)\n"
         "  --max-connections N\n"
         "                     open connections in all (default 1024, up to 80 KiB each with\n"
         "                     TLS); when all are taken, the one that has waited longest for a\n"
         "                     request makes room, else the new one is closed at once\n"
         "  --behind-proxy     take the client address from X-Forwarded-For, when the loopback\n"
         "                     or a --trusted-proxy sends it\n"
         "  --trusted-proxy ADDRESS[/PREFIX]\n"
         "                     with --behind-proxy: a proxy on another machine whose\n"
         "                     X-Forwarded-For is believed too (repeatable)\n"
         "  --address-key FILE the secret key the submitters' addresses are hashed with, made\n"
         "                     (mode 0600) when missing; default: the SQLite file's name and\n"
         "                     .address-key; a PostgreSQL database needs it named, the same\n"
         "                     file for every server that shares the database\n"
         "  --user NAME        started as root: bind the port and read the certificate and key,\n"
         "                     then run as this user (its groups too) before opening the database\n"
         "  A request's head must arrive within 10 s and its body within 10 s after it.\n"
         "  SIGTERM or SIGINT stop the server after the requests in progress. SIGHUP reads the\n"
         "  certificate and key again for new connections (as the user the server runs as).\n"
         "\n"
         "remove: deletes every result of one processor name, from both boards or one, or\n"
         "  those of one address since a time, in one transaction while the server serves\n"
         "  --cpu NAME         the name as the board shows it, or any spelling that reads\n"
         "                     the same (spaces, Unicode forms)\n"
         "  --type TYPE        only the single or the multi board\n"
         "  --address-hash HASH\n"
         "                     the submitter's address hash, as list shows it\n"
         "  --since TIME       results stored at or after TIME, UTC: 2026-12-17T20:00:00Z\n"
         "  --db FILE|URI      as for serve\n"
         "\n"
         "list: prints stored results, newest first: time (UTC), board, score, threads,\n"
         "  address hash (\"-\" for results stored before hashes were kept) and the name\n"
         "  quoted, invisible and space characters as \\u{XXXX}, broken bytes as \\xNN\n"
         "  --cpu NAME         only the results of this processor, in any spelling\n"
         "  --address-hash HASH only this submitter's results\n"
         "  --since TIME       only results stored at or after TIME\n"
         "  --limit N          at most N results (default 100; 0: all)\n"
         "  --db FILE|URI      as for serve\n";
}

}  // namespace tarnwick::server
