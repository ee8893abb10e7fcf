// Connect strings: building one safely and reading the password back from
// the driver's completed one.
#pragma once

#include <string>

namespace medsettle {

// "DSN=...;UID=...;PWD=..." with every value that would change the string's
// meaning (';', braces, '=', outer spaces) enclosed in braces.
std::string BuildConnectString(const std::string &dsn, const std::string &uid,
                               const std::string &pwd);
// The password to cache from the driver's completed connect string: the text
// after the first "PWD=" up to ';'. Where the driver gives back an encoded
// form of the password used (psqlODBC writes %2d for '-'), or none at all, the
// password used is cached.
std::string PasswordToCache(const std::string &completed, const std::string &used);

}  // namespace medsettle

namespace medsettle {
class DbError;
// A refused login (or a server that wants a password), as opposed to a
// missing data source or driver: only the first is fixed by typing a
// password.
bool IsLoginRefusal(const DbError &e);
}  // namespace medsettle
