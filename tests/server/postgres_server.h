// A PostgreSQL 15 server of the tests' own: a fresh cluster in a scratch folder, reached over a
// Unix socket in that folder only, run by an unprivileged user when the tests run as root, and
// stopped and removed at the end.
#pragma once

#include <string>

namespace tarnwick::test_support {

class TemporaryPostgres {
 public:
  // Creates the cluster and starts it; throws std::runtime_error with the tool's log when
  // that fails.
  TemporaryPostgres();
  ~TemporaryPostgres();
  TemporaryPostgres(const TemporaryPostgres&) = delete;
  TemporaryPostgres& operator=(const TemporaryPostgres&) = delete;

  // A URI whose connections work in a schema of their own, made empty for the caller, so that
  // each test starts without tables.
  std::string fresh_uri();
  // The URI of the cluster's default schema.
  std::string uri() const;

  void stop_immediately();  // as a crash of the database would
  void start();

 private:
  std::string dir_;
  std::string as_user_;  // prefix that runs a command as the cluster's owner
  int schemas_ = 0;
};

// The one cluster of this test program, started when first asked for.
TemporaryPostgres& shared_postgres();

// True when the loopback tests should store into PostgreSQL (TARNWICK_TEST_STORE=postgresql).
bool loopback_uses_postgres();

}  // namespace tarnwick::test_support
