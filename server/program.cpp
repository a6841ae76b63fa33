#include "server/program.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "server/address_hash.h"
#include "server/http_server.h"
#include "server/postgres_store.h"
#include "server/run_as_user.h"
#include "server/server_options.h"
#include "server/sqlite_store.h"
#include "server/utc_time.h"

namespace tarnwick::server {
namespace {

void say(const std::string& line) {
  std::fprintf(stderr, "tarnwick-leaderboard: %s\n", line.c_str());
  std::fflush(stderr);
}

// The store named by --db: a postgresql:// URI or a SQLite file; `connections`: one per server
// worker. SQLite reads take little time each, so a few connections serve every worker; each one
// keeps a page cache of its own. The server gives its --confirmations; the commands keep the
// database's.
std::unique_ptr<ResultStore> open_store(const std::string& db, int connections,
                                        std::optional<int64_t> confirmations = std::nullopt) {
  constexpr int kMostSqliteReaders = 8;
  if (is_postgres_uri(db)) {
    return std::make_unique<PostgresStore>(db, connections, kDatabaseCallBudget, confirmations);
  }
  return std::make_unique<SqliteStore>(db, std::min(connections, kMostSqliteReaders),
                                       kSqliteReadBudget, confirmations);
}

// A database name fit for the log: a URI's password left out.
std::string shown_database(const std::string& db) {
  if (!is_postgres_uri(db)) return db;
  std::string shown = db;
  const size_t authority = shown.find("//") + 2;
  const size_t at = shown.find('@', authority);
  const size_t colon = shown.find(':', authority);
  if (at != std::string::npos && colon != std::string::npos && colon < at) {
    shown.replace(colon + 1, at - colon - 1, "***");
  }
  const size_t password = shown.find("password=");
  if (password != std::string::npos) {
    const size_t end = shown.find('&', password);
    shown.replace(password + 9, end == std::string::npos ? std::string::npos : end - password - 9,
                  "***");
  }
  return shown;
}

// Reloads the certificate on SIGHUP and stops the server on SIGTERM or SIGINT. Returns once it
// has stopped it, or at the next signal after `finished` is set (the server ended by itself).
void wait_for_signals(const sigset_t& signals, HttpServer& http,
                      const std::atomic<bool>& finished) {
  for (;;) {
    int signal_number = 0;
    sigwait(&signals, &signal_number);
    if (finished) return;
    if (signal_number == SIGHUP) {
      try {
        http.reload_certificate();
        say("SIGHUP: reloaded the certificate and key; new connections get them");
      } catch (const std::exception& e) {
        say(std::string("SIGHUP: kept the certificate in use: ") + e.what());
      }
      continue;
    }
    say(std::string("stopping on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));
    http.stop();
    return;
  }
}

int serve(const ServeOptions& options) {
  // SIGTERM, SIGINT and SIGHUP are taken by one waiting thread, not by whichever thread they hit;
  // a client that leaves mid-reply must not end the process.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Every open connection is a descriptor: raise the file limit to what the connection cap,
  // the database and the log need, as far as the system allows.
  rlimit files{};
  const rlim_t wanted = static_cast<rlim_t>(options.http.max_connections) + kSpareDescriptors;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < wanted) {
    files.rlim_cur = std::min(wanted, files.rlim_max);
    setrlimit(RLIMIT_NOFILE, &files);
  }

  // What may need root comes first: the certificate and key, then the port.
  HttpServer http(options.http, stderr);
  const uint16_t port = http.bind(options.bind_address, default_port(options));
  if (!options.user.empty()) become_user(options.user);

  const std::unique_ptr<ResultStore> opened =
      open_store(options.db_path, options.http.threads, options.confirmations);
  // Read as the user the server runs as, like the database; the key itself is never shown.
  const auto hasher =
      std::make_shared<const AddressHasher>(load_address_key(options.address_key_file));
  ResultStore& store = *opened;
  ApiSettings api_settings = options.api;
  api_settings.address_hash = [hasher](std::string_view client) { return hasher->hash(client); };
  LeaderboardApi api(store, api_settings);
  const std::string host = options.bind_address.find(':') == std::string::npos
                               ? options.bind_address
                               : "[" + options.bind_address + "]";
  say(std::string("serving ") + (http.is_https() ? "https" : "http") + "://" + host + ":" +
      std::to_string(port) + "/api.php, database " + shown_database(options.db_path) +
      (options.user.empty() ? "" : ", as user " + options.user));

  std::atomic<bool> finished{false};
  std::thread signal_waiter([&] { wait_for_signals(signals, http, finished); });
  const bool served = http.run(api);
  // Wakes the waiter when the server ended without a signal.
  finished = true;
  pthread_kill(signal_waiter.native_handle(), SIGTERM);
  signal_waiter.join();
  const WriteCounts writes = store.write_counts();
  say(std::string(served ? "stopped" : "serving failed") + " after storing " +
      std::to_string(writes.submissions) + " submissions in " + std::to_string(writes.commits) +
      " commits");
  return served ? kExitOk : kExitFailure;
}

int remove_results(const RemoveOptions& options) {
  if (!options.address_hash.empty()) {
    const int64_t removed =
        open_store(options.db_path, 1)->remove_flood(options.address_hash, options.since);
    std::printf("removed %lld result%s of address hash %s since %s\n",
                static_cast<long long>(removed), removed == 1 ? "" : "s",
                options.address_hash.c_str(), utc_time_text(options.since).c_str());
    return kExitOk;
  }
  const int64_t removed = open_store(options.db_path, 1)->remove(options.cpu_name, options.type);
  std::printf("removed %lld result%s of \"%s\"%s\n", static_cast<long long>(removed),
              removed == 1 ? "" : "s", options.cpu_name.c_str(),
              options.type ? (" from the " + *options.type + " board").c_str() : "");
  return kExitOk;
}

int list_results(const ListOptions& options) {
  for (const StoredResult& stored : open_store(options.db_path, 1)->list(options.query)) {
    const Submission& result = stored.submission;
    std::printf("%s  %-6s  %8d  %4d  %-*s  %s\n", utc_time_text(stored.submitted_at).c_str(),
                result.type.c_str(), result.score, result.threads,
                static_cast<int>(kAddressHashDigits),
                result.address_hash.empty() ? "-" : result.address_hash.c_str(),
                shown_name(result.cpu_name).c_str());
  }
  return kExitOk;
}

}  // namespace

int run_program(const std::vector<std::string>& args) {
  Command command;
  try {
    command = parse_command_line(args);
  } catch (const UsageError& e) {
    say(e.what());
    return kExitUsage;
  }
  try {
    switch (command.kind) {
      case Command::Kind::kHelp:
        std::fputs(usage_text(), stdout);
        return kExitOk;
      case Command::Kind::kRemove:
        return remove_results(command.remove);
      case Command::Kind::kList:
        return list_results(command.list);
      case Command::Kind::kServe:
        return serve(command.serve);
    }
  } catch (const std::exception& e) {
    say(e.what());
  }
  return kExitFailure;
}

}  // namespace tarnwick::server
