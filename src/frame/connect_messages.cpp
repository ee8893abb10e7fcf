/*
 * Turns a failed connection into the text an operator reads: the cause is settled first, then a
 * hint on what to check is chosen, and the driver's own words come last. ConnectFailureMessage
 * calls Hint, which calls DiagnoseConnectFailure; that one reads the error and, where the driver
 * manager's answer is ambiguous, looks through its lists of data sources and drivers. The
 * remaining functions give texts for a faulty DSN key, an unwritable SQLite file and a failed
 * start-up query. No state is kept between calls, so each lookup asks the driver manager afresh.
 */
#include "connect_messages.h"

#include "db_fault.h"
#include "text.h"

namespace medsettle {
namespace {

// Only the text is lowered, so the word must be given in lower case or it never matches.
bool Has(const std::string &text, const char *word) {
  return ToLowerAscii(text).find(word) != std::string::npos;
}

std::string InstallHint(const std::string &package) {
  return FormatRuntime(MEDSETTLE_CP936("请安装Debian软件包%s(apt-get install %s)"), package.c_str(),
                       package.c_str());
}

// What to check, for each way the open fails.
std::string Hint(const DbError &e, const std::string &dsn, const std::string &uid, bool dsnKeyAbsent) {
  // The data source name goes along with the error because one fault can be told apart only by
  // looking up that name's Driver.
  const ConnectDiagnosis d = DiagnoseConnectFailure(e, dsn);
  switch (d.fault) {
    case ConnectFault::DriverNotLoaded:
      // With no known package there is nothing to install by name, so the hint points at the
      // configuration files instead.
      if (d.package.empty())
        return MEDSETTLE_CP936("ODBC驱动程序无法加载,请检查odbc.ini与odbcinst.ini中的Driver项");
      return MEDSETTLE_CP936("ODBC驱动程序无法加载,") + InstallHint(d.package);
    case ConnectFault::NoDriverKey:
      return MEDSETTLE_CP936("odbc.ini中这个数据源没有Driver项,请写上驱动程序名(odbcinst.ini中的节名)");
    case ConnectFault::DriverNotRegistered: {
      std::string head = FormatRuntime(MEDSETTLE_CP936("odbc.ini中这个数据源的驱动程序%s在odbcinst.ini中没有登记,"),
                                       d.driver.c_str());
      if (d.package.empty()) return head + MEDSETTLE_CP936("请登记该驱动程序,或在Driver项写上驱动程序库的路径");
      return head + InstallHint(d.package);
    }
    case ConnectFault::DataSourceNotFound:
      // An absent key means the name tried was the default, which the operator never wrote, so the
      // hint names the key to add rather than a data source to correct.
      if (dsnKeyAbsent)
        return MEDSETTLE_CP936("hospital.ini的[database1]节没有DSN键,于是用了默认的数据源\"0\";"
                               "请在该节写上DSN=数据源名");
      return MEDSETTLE_CP936("odbc.ini中没有这个数据源,请检查hospital.ini的[database1]节DSN键,"
                             "以及ODBCINI、~/.odbc.ini或/etc/odbc.ini");
    case ConnectFault::LoginRefused:
      return FormatRuntime(MEDSETTLE_CP936("数据库拒绝了用户%s的登录,请检查hospital.ini的UID键和口令"),
                           uid.c_str());
    case ConnectFault::SqliteFile:
      return MEDSETTLE_CP936("SQLite数据库文件打不开,请检查odbc.ini中Database项所指文件的目录"
                             "是否存在、能否由本账户写入");
    case ConnectFault::Capacity:
      return MEDSETTLE_CP936("数据库的连接已满(数据库服务器或连接池PgBouncer的连接上限),本柜台这次未能连上:"
                             "请稍后重试;若反复出现,请医保中心的数据库管理员调整连接上限或连接池的大小");
    case ConnectFault::PoolerOptions:
      return MEDSETTLE_CP936("连接池PgBouncer不接受本库在启动包中发送的options参数:请数据库管理员在"
                             "pgbouncer.ini的[pgbouncer]节设置ignore_startup_parameters = options,"
                             "并为柜台的数据库角色设置statement_timeout");
    // Leaves the switch for the general hint below; the other cases all return on their own. A new
    // ConnectFault needs a case here, or it gets that general hint too.
    case ConnectFault::Other: break;
  }
  return MEDSETTLE_CP936("请检查数据库服务器是否在运行,以及odbc.ini中该数据源的设置");
}

}  // namespace

// The order of the tests decides the answer when an error fits more than one. Set-up faults of the
// driver manager come first, then the server's refusals, and Other is what remains. The driver
// field is filled only for DriverNotRegistered, and the package only for the two driver faults.
ConnectDiagnosis DiagnoseConnectFailure(const DbError &e, const std::string &dsn) {
  const SetUpFault setUp = SetUpFaultOf(e);
  if (setUp == SetUpFault::kDriverNotLoaded)
    return {ConnectFault::DriverNotLoaded, std::string(), DriverPackage(e.message())};
  if (setUp == SetUpFault::kNoDataSource) {
    // The driver manager says the same when odbc.ini has the data source but
    // its Driver is a name odbcinst.ini does not register: what a driver
    // package that was never installed leaves.
    if (auto driver = DataSourceDriver(dsn)) {
      // An entry without a Driver is told apart from no entry at all: the optional holds an empty
      // string here and is empty there. If the driver turns out to be registered, control falls
      // through to DataSourceNotFound.
      if (driver->empty()) return {ConnectFault::NoDriverKey, std::string(), std::string()};
      if (!DriverRegistered(*driver)) return {ConnectFault::DriverNotRegistered, *driver, DriverPackage(*driver)};
    }
    return {ConnectFault::DataSourceNotFound, std::string(), std::string()};
  }
  const DbFaultKind kind = ClassifyDbError(e).kind;
  // Tested ahead of the pooler and login cases, so an error that also fits one of those is still
  // told as a full server, where changing the password or options would not help.
  if (kind == DbFaultKind::kCapacity) return {ConnectFault::Capacity, std::string(), std::string()};
  // PgBouncer refuses the start-up packet's options, where the library sends
  // the statement time-out.
  if (setUp == SetUpFault::kPoolerOptions) return {ConnectFault::PoolerOptions, std::string(), std::string()};
  if (kind == DbFaultKind::kLoginRefused) return {ConnectFault::LoginRefused, std::string(), std::string()};
  if (setUp == SetUpFault::kSqliteOpen) return {ConnectFault::SqliteFile, std::string(), std::string()};
  return {ConnectFault::Other, std::string(), std::string()};
}

// Takes either a driver manager's message or a plain Driver value, since it only searches for
// known words. For example "PostgreSQL Unicode" contains "postgres" once lowered and gives
// odbc-postgresql. The first match wins.
std::string DriverPackage(const std::string &driverText) {
  if (Has(driverText, "sqlite")) return "libsqliteodbc";
  if (Has(driverText, "psqlodbc") || Has(driverText, "postgres")) return "odbc-postgresql";
  if (Has(driverText, "tdsodbc") || Has(driverText, "freetds")) return "tdsodbc";
  return std::string();
}

// Returned by reference, so the text must be an object that outlives the call; a temporary string
// here would leave the caller with a dangling reference.
const std::string &NoCeilingRowsMessage() { return MEDSETTLE_CP936("系统初始化失败!"); }
const std::string &NoYearRowsMessage() { return MEDSETTLE_CP936("系统初始化失败!没有年度参数!"); }

std::string EmptyDsnMessage(const std::string &iniPath) {
  return FormatRuntime(MEDSETTLE_CP936("%s的[database1]节DSN键为空,请填写ODBC数据源名(odbc.ini中的节名)"),
                       iniPath.c_str());
}

std::string MissingDsnMessage(const std::string &iniPath) {
  return FormatRuntime(MEDSETTLE_CP936("%s的[database1]节没有DSN键,odbc.ini中也没有默认的数据源\"0\";"
                                       "请在该节写上DSN=数据源名(odbc.ini中的节名)"),
                       iniPath.c_str());
}

namespace {

// Walks the driver manager's list of data sources (SQLDataSources) or of
// drivers (SQLDrivers) until `take` returns true.
template <typename Take>
bool AnyListed(bool drivers, Take take) {
  SQLHANDLE h = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h))) return false;
  EnvHandle env(h);
  // The version must be set before the environment is used: the driver manager refuses the listing
  // calls on an environment without one.
  SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  // A longer name or description is cut to fit with its terminating zero. That returns
  // SQL_SUCCESS_WITH_INFO, which SQL_SUCCEEDED accepts, so the walk goes on with the cut text.
  SQLCHAR name[256], detail[512];
  SQLSMALLINT nameLen = 0, detailLen = 0;
  for (SQLUSMALLINT dir = SQL_FETCH_FIRST;; dir = SQL_FETCH_NEXT) {
    const SQLRETURN rc =
        drivers ? SQLDrivers(env.get(), dir, name, sizeof name, &nameLen, detail, sizeof detail, &detailLen)
                : SQLDataSources(env.get(), dir, name, sizeof name, &nameLen, detail, sizeof detail, &detailLen);
    // The end of the list (SQL_NO_DATA) and a real error both end the walk as "not found"; callers
    // cannot tell them apart.
    if (!SQL_SUCCEEDED(rc)) return false;
    if (take(reinterpret_cast<const char *>(name), reinterpret_cast<const char *>(detail))) return true;
  }
}

}  // namespace

std::optional<std::string> DataSourceDriver(const std::string &name) {
  std::optional<std::string> found;
  AnyListed(false, [&](const char *dsn, const char *driver) {
    // Names are compared without regard to ASCII case, and the first match ends the walk.
    if (ToLowerAscii(dsn) != ToLowerAscii(name)) return false;
    found = driver;
    return true;
  });
  return found;
}

bool DataSourceDefined(const std::string &name) { return DataSourceDriver(name).has_value(); }

bool DriverRegistered(const std::string &driver) {
  // A path is loaded as it stands; only a name needs odbcinst.ini.
  if (driver.find('/') != std::string::npos) return true;
  // The list gives the registered name first; the attributes after it are not needed. A list that
  // cannot be read counts as not registered.
  return AnyListed(true, [&](const char *registered, const char *) {
    return ToLowerAscii(registered) == ToLowerAscii(driver);
  });
}

std::string ConnectFailureMessage(const DbError &e, const std::string &dsn, const std::string &uid,
                                  bool dsnKeyAbsent) {
  // The hint and the driver's text are passed as arguments, not joined to the format, so a percent
  // sign in either is printed as it stands.
  return FormatRuntime(MEDSETTLE_CP936("无法连接数据源%s(用户%s):%s。%s"), dsn.c_str(), uid.c_str(),
                       Hint(e, dsn, uid, dsnKeyAbsent).c_str(), e.message().c_str());
}

std::string SqliteNotWritableMessage(const std::string &dsn, const std::string &uid, const std::string &file,
                                     bool directory, const std::string &reason) {
  // The connection code tests the file before its directory, so the directory text means the file
  // itself was no obstacle. SQLite still needs the directory, to create its journal there.
  if (directory)
    return FormatRuntime(MEDSETTLE_CP936("无法连接数据源%s(用户%s):SQLite数据库文件%s所在的目录不能由本账户写入(%s);"
                                         "SQLite每个事务都在该目录中建立回滚日志文件,请检查该目录的属主和权限"),
                         dsn.c_str(), uid.c_str(), file.c_str(), reason.c_str());
  return FormatRuntime(MEDSETTLE_CP936("无法连接数据源%s(用户%s):SQLite数据库文件%s不能由本账户写入(%s),"
                                       "请检查该文件的属主和权限"),
                       dsn.c_str(), uid.c_str(), file.c_str(), reason.c_str());
}

std::string StartupQueryFailureMessage(const DbError &e, const std::string &table,
                                       const std::string &dsn) {
  // Only a missing table calls for creating the database; for any other failure the driver's
  // message goes out unchanged.
  if (SetUpFaultOf(e) != SetUpFault::kNoSuchTable) return e.message();
  return FormatRuntime(MEDSETTLE_CP936("数据源%s中没有表%s:请先用 medsettle db init --dsn %s 建立保险数据库。%s"),
                       dsn.c_str(), table.c_str(), dsn.c_str(), e.message().c_str());
}

}  // namespace medsettle
