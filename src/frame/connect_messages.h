// What connect_server tells the operator when set-up is wrong: which file,
// section and key, which data source and login were tried, what to check,
// and the driver's own words after that.
#pragma once

#include <optional>
#include <string>

#include "odbc.h"

namespace medsettle {

// connect_server's fixed refusals of an empty start-up table: tbl_qfbzcs,
// and tbl_ndcs.
const std::string &NoCeilingRowsMessage();
const std::string &NoYearRowsMessage();

// hospital.ini's DSN key is there but empty (the driver manager would take
// the whole connect string, password and all, for a database file name).
std::string EmptyDsnMessage(const std::string &iniPath);
// hospital.ini has no DSN key and the driver manager knows no data source
// named "0", the default such a file opens.
std::string MissingDsnMessage(const std::string &iniPath);
// Whether the driver manager lists a data source of that name (user or
// system); asking sends no login anywhere.
bool DataSourceDefined(const std::string &name);
// The Driver value of that data source ("" when it has none); nothing when
// the driver manager lists no data source of that name.
std::optional<std::string> DataSourceDriver(const std::string &name);
// Whether odbcinst.ini registers a driver of that name (a path always counts).
bool DriverRegistered(const std::string &driver);
// Why the data source could not be opened, for the library's message and
// the command's: the driver named, and the Debian package that ships it
// where it is one we know.
enum class ConnectFault {
  DriverNotLoaded,      // the driver's library cannot be loaded
  DriverNotRegistered,  // odbc.ini's Driver is a name odbcinst.ini lacks
  NoDriverKey,          // the data source has no Driver
  DataSourceNotFound,   // odbc.ini has no such data source
  LoginRefused,
  SqliteFile,     // the SQLite driver could not open its file
  Capacity,       // the server's or PgBouncer's connection limits
  PoolerOptions,  // PgBouncer refuses the start-up packet's options
  Other
};
struct ConnectDiagnosis {
  ConnectFault fault;
  std::string driver, package;
};
ConnectDiagnosis DiagnoseConnectFailure(const DbError &e, const std::string &dsn);
// The data source could not be opened.
std::string ConnectFailureMessage(const DbError &e, const std::string &dsn, const std::string &uid,
                                  bool dsnKeyAbsent);
// The SQLite database file (directory false) or the directory it is in
// cannot be written by this account: every export that writes would fail.
std::string SqliteNotWritableMessage(const std::string &dsn, const std::string &uid, const std::string &file,
                                     bool directory, const std::string &reason);
// A start-up query failed on an open connection (a schema never created).
std::string StartupQueryFailureMessage(const DbError &e, const std::string &table,
                                       const std::string &dsn);
// The Debian package that ships the ODBC driver a driver manager's
// "Can't open lib" text names; empty when the driver is not one we know.
std::string DriverPackage(const std::string &driverText);

}  // namespace medsettle
