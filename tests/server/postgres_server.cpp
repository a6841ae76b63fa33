#include "tests/server/postgres_server.h"

#include <libpq-fe.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace tarnwick::test_support {
namespace {

const std::string kBin = "/usr/lib/postgresql/15/bin/";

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

}  // namespace

TemporaryPostgres::TemporaryPostgres() {
  if (!std::filesystem::exists(kBin + "initdb")) {
    throw std::runtime_error("PostgreSQL 15 is missing (" + kBin +
                             "initdb); run bash scripts/setup.sh");
  }
  std::string pattern = "/tmp/tarnwick-pg-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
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
  std::system(
      (as_user_ + kBin + "pg_ctl -D '" + dir_ + "/data' -m immediate -w stop >/dev/null 2>&1")
          .c_str());
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  std::filesystem::remove(dir_ + ".log", ignored);
}

void TemporaryPostgres::start() {
  run(as_user_ + kBin + "pg_ctl -D '" + dir_ + "/data' -l '" + dir_ +
          "/server.log' -w -t 60 -o \"-k '" + dir_ +
          "' -c listen_addresses='' -c max_connections=200\" start",
      dir_ + ".log");
}

void TemporaryPostgres::stop_immediately() {
  run(as_user_ + kBin + "pg_ctl -D '" + dir_ + "/data' -m immediate -w stop", dir_ + ".log");
}

std::string TemporaryPostgres::uri() const {
  return "postgresql:///postgres?host=" + dir_ + "&user=tarnwick";
}

std::string TemporaryPostgres::fresh_uri() {
  const std::string schema = "test_" + std::to_string(++schemas_);
  PGconn* admin = PQconnectdb(uri().c_str());
  if (PQstatus(admin) != CONNECTION_OK) {
    const std::string reason = PQerrorMessage(admin);
    PQfinish(admin);
    throw std::runtime_error("PostgreSQL for the tests: " + reason);
  }
  PQsetNoticeProcessor(
      admin, [](void*, const char*) {}, nullptr);
  PGresult* made = PQexec(
      admin, ("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema).c_str());
  const bool ok = PQresultStatus(made) == PGRES_COMMAND_OK;
  PQclear(made);
  PQfinish(admin);
  if (!ok) throw std::runtime_error("PostgreSQL for the tests: cannot make schema " + schema);
  return uri() + "&options=-csearch_path%3D" + schema;
}

TemporaryPostgres& shared_postgres() {
  static TemporaryPostgres cluster;
  return cluster;
}

bool loopback_uses_postgres() {
  const char* store = std::getenv("TARNWICK_TEST_STORE");
  return store != nullptr && std::string(store) == "postgresql";
}

}  // namespace tarnwick::test_support
