// Connect strings: building one safely and reading the password back from
// the driver's completed one.
#pragma once

#include <string>

namespace medsettle {

// "DSN=...;UID=...;PWD=..." with every value that would change the string's
// meaning (';', braces, '=', outer spaces) enclosed in braces.
std::string BuildConnectString(const std::string &dsn, const std::string &uid,
                               const std::string &pwd);
// The seconds a login and a statement may take.
inline constexpr int kTimeoutSeconds = 15;

// What the link to the database may cost: seconds before a silent link
// counts as down, and the server's own bound on one statement.
struct LinkLimits {
  int linkSeconds = 20;
  int statementSeconds = 15;
};

// Where the data source says the server is, as odbc.ini gives it (read
// through the driver manager's profile functions, user then system data
// sources): its libpq options (pqopt) and its Servername and Port.
struct DataSourceHosts {
  std::string pqopt, servername, port;
};
DataSourceHosts ReadDataSourceHosts(const std::string &dsn);
// The servers named: the longest of the host lists (pqopt's host or
// hostaddr, Servername), each a comma-separated list as libpq takes it.
int HostCount(const DataSourceHosts &source);
// psqlODBC keeps this many characters of Port: a longer list of ports is cut
// (the second host then gets a wrong one).
inline constexpr size_t kDriverPortRoom = 9;
// connect_server's refusal of such a Port: where the list goes instead.
std::string PortListCutMessage(const std::string &dsn, const std::string &port);

// The connect string with the driver options the library relies on
// appended (a driver ignores the ones it does not know; the SQLite driver
// knows none of them). For psqlODBC: one round trip per statement
// (UseServerSidePrepare=0: the driver puts the values into the text and
// sends the savepoint, the statement and the release of the last one in one
// message), statement-level rollback (Protocol=7.4-2: a refused statement
// leaves the rest of the transaction in place), and through libpq (pqopt):
// TCP keepalives and a user time-out that end a silent link within
// linkSeconds, and the statement time-out in the start-up packet rather
// than a SET before the first statement. The data source's own pqopt
// follows the library's (a pqopt in the connect string replaces the data
// source's, and libpq takes the last of a key given twice); where it names
// more than one server, a read-write one is asked for, so that a standby
// is passed over.
std::string WithDriverOptions(const std::string &connectString, const LinkLimits &limits,
                              const DataSourceHosts &source = {});

// The password to cache from the driver's completed connect string: the text
// after the first "PWD=" up to ';'. Where the driver gives back an encoded
// form of the password used (psqlODBC writes %2d for '-'), or none at all, the
// password used is cached.
std::string PasswordToCache(const std::string &completed, const std::string &used);

}  // namespace medsettle

