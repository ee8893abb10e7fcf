// The region's database as a primary and its synchronous standby: the pair
// that ./run test starts (tests/support/pgpair, MEDSETTLE_TEST_PAIR_DIR), and
// a data source naming both servers for a desk made on it.
#pragma once

#include <string>

#include "desk.h"

namespace failover {

class Pair {
 public:
  Pair();  // throws when ./run did not start the pair
  int portA() const { return a_; }
  int portB() const { return b_; }
  int Primary() const;
  // The primary stopped at once, the standby promoted; the new primary's port.
  int Failover();
  // The stopped server back as the primary's synchronous standby.
  void Rejoin();

 private:
  std::string Run(const std::string &command) const;
  std::string dir_;
  int a_ = 0, b_ = 0;
};

// One value of a query on whichever server is the primary now, on a
// connection of the test's own (the desk's schema first in the path).
std::string OnPrimary(const Pair &pair, const std::string &schema, const std::string &sql,
                      const medsettle::Params &params = {});

// One value of a query on the library's own connection (which server it
// is on, its session's settings).
std::string LibraryScalar(const std::string &sql);

// Adds to the desk's odbc.ini a data source of a new name (unixODBC keeps
// looked-up sources a while) with `lines`, the database, the client encoding
// and the desk's schema, and names it in hospital.ini; its name.
std::string AddDataSource(testenv::Desk &desk, const std::string &lines);

}  // namespace failover
