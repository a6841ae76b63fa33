// A PostgreSQL 15 server of the tests' own: a fresh cluster in a scratch folder, reached over a
// Unix socket in that folder (and, when asked, over TCP on 127.0.0.1), run by an unprivileged
// user when the tests run as root, and stopped and removed at the end.
#pragma once

#include <string>

namespace tarnwick::test_support {

class TemporaryPostgres {
 public:
  // Creates the cluster and starts it; throws std::runtime_error with the tool's log when
  // that fails. With `over_tcp` it also listens on 127.0.0.1, on a free port.
  explicit TemporaryPostgres(bool over_tcp = false);
  ~TemporaryPostgres();
  TemporaryPostgres(const TemporaryPostgres&) = delete;
  TemporaryPostgres& operator=(const TemporaryPostgres&) = delete;

  // A URI whose connections work in a schema of their own, made empty for the caller, so that
  // each test starts without tables.
  std::string fresh_uri();
  // The URI of the cluster's default schema.
  std::string uri() const;
  // The default schema over TCP (a cluster made `over_tcp`).
  std::string tcp_uri() const;

  void stop_immediately();  // as a crash of the database would
  void start();
  // Stops every process of the cluster (SIGSTOP) and lets them go on (SIGCONT): from outside, a
  // host that hangs; its connections stay open and nothing answers.
  void freeze();
  void thaw();

 private:
  std::string dir_;
  int port_ = 5432;
  bool over_tcp_ = false;
  bool frozen_ = false;
  std::string as_user_;  // prefix that runs a command as the cluster's owner
  int schemas_ = 0;
};

// The one cluster of this test program, started when first asked for.
TemporaryPostgres& shared_postgres();

// True when the loopback tests should store into PostgreSQL (TARNWICK_TEST_STORE=postgresql).
bool loopback_uses_postgres();

}  // namespace tarnwick::test_support
