/*
 * Runs a throwaway PostgreSQL cluster for tests by calling the server's own command-line tools
 * through the shell, and uses libpq only to create schemas. The constructor makes a scratch
 * folder, runs initdb in it and starts the server; the destructor stops the server and deletes the
 * folder. Folder, port and user prefix are settled at construction, so a cluster stopped by
 * stop_immediately() returns under the same URIs after start(). Freezing acts on the processes
 * found through /proc, and the destructor thaws them before it asks pg_ctl to stop.
 */
#include "tests/server/postgres_server.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tarnwick::test_support {
namespace {

// Constant-initialised: a test program's own static objects may start a cluster before this
// file's dynamic initialisers have run.
const char* const kBin = "/usr/lib/postgresql/15/bin/";

// A file that cannot be opened gives an empty string, not an error; process_tree() relies on this
// for a process that ends while it is being looked at.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void run(const std::string& command, const std::string& log) {
  if (std::system((command + " >>'" + log + "' 2>&1").c_str()) != 0) {
    throw std::runtime_error("PostgreSQL for the tests: '" + command + "' failed:\n" +
                             read_file(log));
  }
}

// A TCP port on 127.0.0.1 that is free now.
int free_port() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in the zeroed address makes the kernel pick a free port, which getsockname() then reads
  // back.
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(probe);
    throw std::runtime_error("PostgreSQL for the tests: no free port");
  }
  close(probe);
  return ntohs(address.sin_port);
}

// The process and every child of it (the postmaster's backends and helpers).
std::vector<pid_t> process_tree(pid_t parent) {
  std::vector<pid_t> found = {parent};
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (command) state ppid ...": the command may hold spaces, so read after its ")".
    const std::string stat = read_file(entry.path().string() + "/stat");
    // The last parenthesis counts, as the command may hold one too: in "42 (a) b) S 7" the rest is
    // " S 7", so the parent is 7.
    const size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(close_paren + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

}  // namespace

TemporaryPostgres::TemporaryPostgres(bool over_tcp) : over_tcp_(over_tcp) {
  if (!std::filesystem::exists(std::string(kBin) + "initdb")) {
    throw std::runtime_error("PostgreSQL 15 is missing (" + std::string(kBin) +
                             "initdb); run bash scripts/setup.sh");
  }
  std::string pattern = "/tmp/tarnwick-pg-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  // Without TCP the port stays 5432; it then only names the socket file in this cluster's own
  // folder, so several clusters do not clash.
  if (over_tcp_) port_ = free_port();
  // The server refuses to run as root: the cluster belongs to "nobody" then.
  if (geteuid() == 0) {
    if (chown(dir_.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown failed");
    as_user_ = "runuser -u nobody -- ";
  }
  run(as_user_ + kBin + "initdb --no-sync -A trust -U tarnwick -E UTF8 --locale=C -D '" + dir_ +
          "/data'",
      dir_ + ".log");
  start();
}

TemporaryPostgres::~TemporaryPostgres() {
  if (frozen_) thaw();
  std::system(
      (as_user_ + kBin + "pg_ctl -D '" + dir_ + "/data' -m immediate -w stop >/dev/null 2>&1")
          .c_str());
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  std::filesystem::remove(dir_ + ".log", ignored);
}

void TemporaryPostgres::start() {
  // With -w, pg_ctl waits up to 60 seconds until the server takes connections, so callers can
  // connect straight away; -k puts the socket where uri() looks.
  run(as_user_ + kBin + "pg_ctl -D '" + dir_ + "/data' -l '" + dir_ +
          "/server.log' -w -t 60 -o \"-k '" + dir_ + "' -p " + std::to_string(port_) +
          " -c listen_addresses='" + (over_tcp_ ? "127.0.0.1" : "") +
          "' -c max_connections=200\" start",
      dir_ + ".log");
}

void TemporaryPostgres::stop_immediately() {
  // Immediate mode skips the shutdown checkpoint, so the next start() recovers from the
  // write-ahead log.
  run(as_user_ + kBin + "pg_ctl -D '" + dir_ + "/data' -m immediate -w stop", dir_ + ".log");
}

std::string TemporaryPostgres::uri() const {
  return "postgresql:///postgres?host=" + dir_ + "&port=" + std::to_string(port_) +
         "&user=tarnwick";
}

std::string TemporaryPostgres::tcp_uri() const {
  return "postgresql://tarnwick@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

void TemporaryPostgres::freeze() {
  // The first line of this file is the postmaster's process id; stoi() stops at the line's end.
  const pid_t postmaster = std::stoi(read_file(dir_ + "/data/postmaster.pid"));
  // The postmaster first, so that it starts no new process meanwhile.
  kill(postmaster, SIGSTOP);
  const std::vector<pid_t> processes = process_tree(postmaster);
  std::string list;
  for (const pid_t process : processes) {
    kill(process, SIGSTOP);
    list += " " + std::to_string(process);
  }
  frozen_ = true;
  // Should this program end before it thaws them (a time-out kills it), they go on by
  // themselves after two minutes.
  std::system(("(sleep 120; kill -CONT" + list + ") >/dev/null 2>&1 &").c_str());
}

void TemporaryPostgres::thaw() {
  const pid_t postmaster = std::stoi(read_file(dir_ + "/data/postmaster.pid"));
  for (const pid_t process : process_tree(postmaster)) kill(process, SIGCONT);
  frozen_ = false;
}

std::string TemporaryPostgres::fresh_uri() {
  const std::string schema = "test_" + std::to_string(++schemas_);
  PGconn* admin = PQconnectdb(uri().c_str());
  if (PQstatus(admin) != CONNECTION_OK) {
    // Copied first, because PQfinish() frees the message along with the connection.
    const std::string reason = PQerrorMessage(admin);
    PQfinish(admin);
    throw std::runtime_error("PostgreSQL for the tests: " + reason);
  }
  PQsetNoticeProcessor(
      admin, [](void*, const char*) {}, nullptr);
  // Both statements go in one PQexec() call and so run as one transaction; the result is that of
  // the last one, or of the one that failed.
  PGresult* made = PQexec(
      admin, ("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema).c_str());
  const bool ok = PQresultStatus(made) == PGRES_COMMAND_OK;
  PQclear(made);
  PQfinish(admin);
  if (!ok) throw std::runtime_error("PostgreSQL for the tests: cannot make schema " + schema);
  // The %3D is an encoded "=": for test_1 the server gets -csearch_path=test_1, so unqualified
  // table names resolve in that schema.
  return uri() + "&options=-csearch_path%3D" + schema;
}

// Built by the first call and destroyed at program exit; if the constructor throws, the next call
// tries again.
TemporaryPostgres& shared_postgres() {
  static TemporaryPostgres cluster;
  return cluster;
}

bool loopback_uses_postgres() {
  const char* store = std::getenv("TARNWICK_TEST_STORE");
  return store != nullptr && std::string(store) == "postgresql";
}

}  // namespace tarnwick::test_support
