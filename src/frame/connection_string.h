// Connect strings: building one safely and reading the password back from
// the driver's completed one.
#pragma once

#include <string>

namespace medsettle {

// "DSN=...;UID=...;PWD=..." with every value that would change the string's
// meaning (';', braces, '=', outer spaces) enclosed in braces.
std::string BuildConnectString(const std::string &dsn, const std::string &uid,
                               const std::string &pwd);
// What the link to the database may cost: seconds before a silent link
// counts as down, and the server's own bound on one statement.
struct LinkLimits {
  int linkSeconds = 20;
  int statementSeconds = 15;
};

// The connect string with the driver options the library relies on
// appended (a driver ignores the ones it does not know; the SQLite driver
// knows none of them). For psqlODBC: one round trip per statement
// (UseServerSidePrepare=0: the driver puts the values into the text and
// sends the savepoint, the statement and the release of the last one in one
// message), statement-level rollback (Protocol=7.4-2: a refused statement
// leaves the rest of the transaction in place), and through libpq (pqopt):
// TCP keepalives and a user time-out that end a silent link within
// linkSeconds, and the statement time-out in the start-up packet rather
// than a SET before the first statement.
std::string WithDriverOptions(const std::string &connectString, const LinkLimits &limits);

// The password to cache from the driver's completed connect string: the text
// after the first "PWD=" up to ';'. Where the driver gives back an encoded
// form of the password used (psqlODBC writes %2d for '-'), or none at all, the
// password used is cached.
std::string PasswordToCache(const std::string &completed, const std::string &used);

}  // namespace medsettle

