// The one reading of a database error: the texts and states the drivers and
// servers of the tests give (psqlODBC, PgBouncer, the SQLite driver, the
// driver manager), and SQL Server's as FreeTDS passes them.
#include <gtest/gtest.h>

#include "frame/db_fault.h"

namespace {

using medsettle::DbFaultKind;
using medsettle::LinkLoss;
using medsettle::SetUpFault;

// One error as it is reported and the two verdicts expected of it. kind and loss stand apart
// because neither follows from the other: statement_timeout and link_timed_out are both kTimeOut,
// but only the second loses the link. The rows below are filled by position, so a field added or
// moved here has to be matched in them.
struct FaultCase {
  // Ends the test's name, so it has to be unique within the table and hold only letters, digits
  // and underscores.
  const char *name;
  const char *state;
  // 0 where the case has no number. The SQLite rows share the state HY000 and differ only in this
  // and the text: 5 is expected as kTimeOut, 8 as kOther, 19 as kConstraint.
  int native;
  const char *text;
  DbFaultKind kind;
  // Anything but kNone makes the test expect linkLost(), even where kind is not kLostLink:
  // pool_wait_ended_link is kCapacity with kPoolWait.
  LinkLoss loss;
};

// The state alone cannot decide: 08001 is expected as kTimeOut for "timeout expired", as kCapacity
// for "too many clients already" and as kLoginRefused for a failed password.
// read_only_without_state has a general state and native 0, which leaves only its text to mark the
// standby. In the texts naming two servers, a refused login outweighs the time-out before it,
// while a read-only session does not.
const FaultCase kFaults[] = {
    {"server_closed", "08S01", 0, "server closed the connection unexpectedly", DbFaultKind::kLostLink,
     LinkLoss::kClosed},
    {"admin_shutdown", "57P01", 0, "terminating connection due to administrator command", DbFaultKind::kLostLink,
     LinkLoss::kClosed},
    {"link_timed_out", "08S01", 0, "could not receive data from server: Connection timed out",
     DbFaultKind::kTimeOut, LinkLoss::kSilent},
    {"login_timeout_expired", "08001", 0, "timeout expired", DbFaultKind::kTimeOut, LinkLoss::kSilent},
    {"idle_in_transaction", "25P03", 0, "terminating connection due to idle-in-transaction timeout",
     DbFaultKind::kLostLink, LinkLoss::kIdleEnded},
    {"idle_session", "57P05", 0, "terminating connection due to idle-session timeout", DbFaultKind::kLostLink,
     LinkLoss::kIdleEnded},
    {"read_only_transaction", "25006", 0, "ERROR: cannot execute UPDATE in a read-only transaction",
     DbFaultKind::kLostLink, LinkLoss::kStandby},
    {"during_recovery", "25006", 0, "ERROR: cannot execute nextval() during recovery", DbFaultKind::kLostLink,
     LinkLoss::kStandby},
    {"read_only_without_state", "HY000", 0, "ERROR: cannot execute INSERT in a read-only transaction",
     DbFaultKind::kLostLink, LinkLoss::kStandby},
    {"mssql_read_only_database", "42000", 3906,
     "Failed to update database \"ins\" because the database is read-only.", DbFaultKind::kLostLink,
     LinkLoss::kStandby},
    // A file the account may not write is no standby: opening it again
    // changes nothing.
    {"sqlite_readonly_file", "HY000", 8, "attempt to write a readonly database (8)", DbFaultKind::kOther,
     LinkLoss::kNone},
    {"pool_wait_ended_link", "08P01", 0, "query_wait_timeout", DbFaultKind::kCapacity, LinkLoss::kPoolWait},
    {"too_many_clients_at_login", "08001", 0, "FATAL:  sorry, too many clients already", DbFaultKind::kCapacity,
     LinkLoss::kPoolWait},
    {"role_limit", "53300", 0, "too many connections for role \"medsettle\"", DbFaultKind::kCapacity,
     LinkLoss::kNone},
    {"statement_timeout", "57014", 0, "ERROR: canceling statement due to statement timeout",
     DbFaultKind::kTimeOut, LinkLoss::kNone},
    {"sqlite_busy", "HY000", 5, "database is locked (5)", DbFaultKind::kTimeOut, LinkLoss::kNone},
    {"password_refused", "08001", 0, "FATAL:  password authentication failed for user \"medsettle\"",
     DbFaultKind::kLoginRefused, LinkLoss::kClosed},
    // libpq's text after trying each server of a list: one silent, the
    // next refusing the login, or still a standby.
    {"silent_then_password_refused", "08001", 0,
     "connection to server at \"127.0.0.1\", port 5999 failed: timeout expired\n"
     "connection to server at \"127.0.0.1\", port 5998 failed: FATAL:  password authentication failed",
     DbFaultKind::kLoginRefused, LinkLoss::kClosed},
    {"silent_then_standby", "08001", 0,
     "connection to server at \"127.0.0.1\", port 5999 failed: timeout expired\n"
     "connection to server at \"127.0.0.1\", port 5998 failed: session is read-only",
     DbFaultKind::kTimeOut, LinkLoss::kSilent},
    {"invalid_authorization", "28000", 0, "Login failed for user 'his'.", DbFaultKind::kLoginRefused,
     LinkLoss::kNone},
    // The driver manager's "no data source" is a set-up fault, not a login.
    {"driver_manager_state", "IM002", 0, "Data source name not found and no default driver specified (password)",
     DbFaultKind::kOther, LinkLoss::kNone},
    {"duplicate_key", "23505", 0, "ERROR: duplicate key value violates unique constraint \"pk_jzxx\"",
     DbFaultKind::kConstraint, LinkLoss::kNone},
    {"sqlite_unique", "HY000", 19, "UNIQUE constraint failed: tbl_jzxx.jzh (19)", DbFaultKind::kConstraint,
     LinkLoss::kNone},
    {"mssql_duplicate", "23000", 2627, "Violation of PRIMARY KEY constraint 'PK_jzxx'", DbFaultKind::kConstraint,
     LinkLoss::kNone},
    {"syntax", "42601", 0, "ERROR: syntax error at or near \"selec\"", DbFaultKind::kOther, LinkLoss::kNone},
    {"missing_table", "42P01", 0, "ERROR: relation \"tbl_ndcs\" does not exist", DbFaultKind::kOther,
     LinkLoss::kNone},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class DbFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(DbFaultTest, KindAndLoss) {
  const FaultCase &c = GetParam();
  // The constructor takes the text before the state, the reverse of the order in FaultCase. Both
  // are const char *, so swapping them would still compile.
  const medsettle::DbFault f = medsettle::ClassifyDbError(medsettle::DbError(SQL_ERROR, c.text, c.state, c.native));
  EXPECT_EQ(f.kind, c.kind);
  EXPECT_EQ(f.loss, c.loss);
  // Ties the yes-or-no answer to the reason: sqlite_busy has kNone and must leave the link
  // standing, while login_timeout_expired has kSilent and must report it lost, though both are
  // kTimeOut.
  EXPECT_EQ(f.linkLost(), c.loss != LinkLoss::kNone);
}

// Names each test after its row, as in Errors/DbFaultTest.KindAndLoss/server_closed, so one case
// can be picked by filter and keeps its name when rows move.
INSTANTIATE_TEST_SUITE_P(Errors, DbFaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

// Has no native number, unlike FaultCase: the set-up faults here have to be told from state and
// text alone.
struct SetUpCase {
  const char *name;
  const char *state;
  const char *text;
  // kNone marks errors that must not be taken for a set-up fault. server_down and pooler_options
  // share the state 08001, yet only the second names a fault, so the text has to separate them.
  SetUpFault fault;
};

// What the driver manager, the drivers and PgBouncer say when the set-up is
// wrong, as the tests' own mistakes produced them.
const SetUpCase kSetUps[] = {
    {"driver_library", "01000",
     "[unixODBC][Driver Manager]Can't open lib '/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so' : file not found",
     SetUpFault::kDriverNotLoaded},
    {"driver_state", "IM003", "Specified driver could not be loaded", SetUpFault::kDriverNotLoaded},
    {"no_data_source", "IM002", "[unixODBC][Driver Manager]Data source name not found and no default driver specified",
     SetUpFault::kNoDataSource},
    {"pooler_options", "08001", "ERROR:  unsupported startup parameter: options", SetUpFault::kPoolerOptions},
    {"pg_table", "42P01", "ERROR: relation \"tbl_ndcs\" does not exist", SetUpFault::kNoSuchTable},
    {"sqlite_table", "HY000", "no such table: tbl_xt (1)", SetUpFault::kNoSuchTable},
    {"sqlite_file", "S1000", "[unixODBC][SQLite]connect failed",
     SetUpFault::kSqliteOpen},
    {"login", "28P01", "FATAL:  password authentication failed for user \"his\"", SetUpFault::kNone},
    {"server_down", "08001", "connection to server at \"127.0.0.1\", port 5999 failed: Connection refused",
     SetUpFault::kNone},
};

void PrintTo(const SetUpCase &c, std::ostream *os) { *os << c.name; }

// A fixture has a single parameter type, so these cases need one of their own beside DbFaultTest.
class SetUpFaultTest : public testing::TestWithParam<SetUpCase> {};

TEST_P(SetUpFaultTest, Fault) {
  const SetUpCase &c = GetParam();
  // The native number is passed as 0 for every row. In sqlite_table the 1 therefore reaches the
  // reading only inside the text "no such table: tbl_xt (1)".
  EXPECT_EQ(medsettle::SetUpFaultOf(medsettle::DbError(SQL_ERROR, c.text, c.state, 0)), c.fault);
}

// The prefix Errors can serve both suites because the fixture's name follows it:
// Errors/SetUpFaultTest.Fault/login.
INSTANTIATE_TEST_SUITE_P(Errors, SetUpFaultTest, testing::ValuesIn(kSetUps),
                         [](const testing::TestParamInfo<SetUpCase> &info) { return std::string(info.param.name); });

}  // namespace
