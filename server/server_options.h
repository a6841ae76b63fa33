// The command line of tarnwick-leaderboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "server/http_server.h"
#include "server/leaderboard_api.h"
#include "server/result_store.h"

namespace tarnwick::server {

struct ServeOptions {
  std::string db_path = "leaderboard.db";  // SQLite file, created when missing
  std::string bind_address = "127.0.0.1";
  std::optional<uint16_t> port;  // none: 443 with a certificate, 8080 without; 0: any free port
  // Account the server becomes after binding and loading its certificate, before it opens the
  // database; empty: it stays who it was started as.
  std::string user;
  // File of the key the submitters' addresses are hashed with (server/address_hash.h), made
  // when missing; empty: the SQLite file's name with ".address-key" added (a PostgreSQL database
  // needs one named, the same for every server that shares it).
  std::string address_key_file;
  // Networks that must share a thread count before results claiming it count in a row
  // (ResultStore::kDefaultConfirmations); 1 counts every result at once.
  int64_t confirmations = kDefaultConfirmations;
  HttpSettings http;
  ApiSettings api;
};

// Removes either every result of one processor name or those of one address hash since a time.
struct RemoveOptions {
  std::string db_path = "leaderboard.db";
  std::string cpu_name;             // processor name, matched by its name_key(); empty: by address
  std::optional<std::string> type;  // only this board; none: both
  std::string address_hash;         // with `since`, in place of a name
  int64_t since = 0;                // seconds since 1970 UTC
};

struct ListOptions {
  std::string db_path = "leaderboard.db";
  ResultQuery query{"", std::nullopt, 100, ""};
};

struct Command {
  enum class Kind { kHelp, kServe, kRemove, kList };
  Kind kind = Kind::kServe;
  ServeOptions serve;
  RemoveOptions remove;
  ListOptions list;
};

// Reads the arguments after the program name. Throws UsageError.
Command parse_command_line(const std::vector<std::string>& args);

const char* usage_text();

// The port the server binds when none is given.
uint16_t default_port(const ServeOptions& options);

}  // namespace tarnwick::server
