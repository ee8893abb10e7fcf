// PgBouncer in transaction pooling mode in front of the test server: the one
// ./run test starts (tests/support/pgbouncer), or one of a benchmark's own.
// A desk reaches it through a login of its own whose server connections get
// the desk's schema and the statement time-out from the role (ALTER ROLE ...
// SET), as a region's counters get theirs: transaction pooling carries no
// session state from one transaction to the next.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desk.h"

namespace testenv {

// MEDSETTLE_TEST_PGBOUNCER_PORT; throws when ./run did not set it.
int PoolerPort();

// A PgBouncer of the caller's own (tests/support/pgbouncer start), stopped
// by the destructor; `settings` go into its [pgbouncer] section.
class Pooler {
 public:
  explicit Pooler(const std::vector<std::string> &settings = {});
  ~Pooler();
  Pooler(const Pooler &) = delete;
  Pooler &operator=(const Pooler &) = delete;
  int port() const { return port_; }
  const std::string &dir() const { return dir_; }

 private:
  std::string dir_;
  int port_ = 0;
};

// The rows of a console command ("SHOW POOLS") of the PgBouncer on `port`,
// each by column name.
std::vector<std::map<std::string, std::string>> PoolerShow(int port, const std::string &command);

// A statement and a one-value query as the server's superuser, through its
// socket directory (MEDSETTLE_TEST_PG_DIR).
void SuperuserExec(const std::string &sql);
std::string SuperuserScalar(const std::string &sql, const medsettle::Params &params = {});

// The desk's library connection through the PgBouncer on `port`: a login
// role of the desk's own (a member of the tests' role, with the tests'
// password), a data source on the pooler with `connSettings`, and
// hospital.ini naming both. With `roleSettings` the role carries the desk's
// schema and the time-out; without, nothing does.
class PooledLogin {
 public:
  PooledLogin(Desk &desk, int port, const std::string &connSettings = "SET client_encoding TO 'GBK'",
              bool roleSettings = true);
  ~PooledLogin();
  PooledLogin(const PooledLogin &) = delete;
  PooledLogin &operator=(const PooledLogin &) = delete;

  const std::string &role() const { return role_; }
  const std::string &dsn() const { return dsn_; }
  // The connect string of the pooled data source, for connections of a
  // test's own as the role.
  std::string ConnectString() const;
  // `n` connections of the role's own (without the data source's session
  // settings), each in an open transaction that holds a server connection.
  std::vector<std::unique_ptr<medsettle::Database>> Hold(int n) const;
  // Opens `n` server connections of the role's pool at once and leaves them
  // idle, so that the next transactions go to different ones.
  void Warm(int n);
  // SHOW POOLS's row of the role's pool.
  std::map<std::string, std::string> Pool() const;

 private:
  int port_;
  std::string role_, dsn_;
};

}  // namespace testenv
