#include "connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "connect_messages.h"
#include "context.h"
#include "daily_log.h"
#include "db_fault.h"
#include "engine_forms.h"
#include "hospital_ini.h"
#include "errors.h"
#include "link.h"
#include "password_cache.h"
#include "profile.h"
#include "recordset.h"
#include "status.h"
#include "text.h"
#include "transaction.h"

namespace medsettle {
namespace {

constexpr int kLoginRoom = 128;

// Reads the one-row start-up value; false when the query gave no row.
bool StartupValue(const char *sql, std::string &value) {
  CRecordsetEx rs(Context().database);
  rs.OpenSql(sql);
  if (rs.IsEOF()) return false;
  value = ColumnText(rs, 0);
  return true;
}

// The working year, and whether the insurer keeps the optional central
// record of card writes (tbl_jzicyt): asked in the same statement, in the
// form the engine takes, so that finding it costs no round trip.
bool StartupYear(std::string &jzny, bool &intentTable) {
  Database &db = Context().database;
  const char *sql =
      db.isSQLite()
          ? "select jzny, (select count(*) from sqlite_master where type = 'table' and name = 'tbl_jzicyt') "
            "from tbl_ndcs"
      : db.isPostgreSQL()
          ? "select jzny, (select count(*) from information_schema.tables where table_schema = current_schema() "
            "and table_name = 'tbl_jzicyt') from tbl_ndcs"
          : "select jzny, (select count(*) from information_schema.tables where table_schema = schema_name() "
            "and table_name = 'tbl_jzicyt') from tbl_ndcs";
  CRecordsetEx rs(db);
  rs.OpenSql(sql);
  if (rs.IsEOF()) return false;
  jzny = ColumnText(rs, 0);
  intentTable = LeadingInt(ColumnText(rs, 1)) > 0;
  return true;
}

// The page cache of a SQLite connection in KiB; 0 or less leaves SQLite's
// own default.
void BoundSqlitePageCache(int32_t kib) {
  if (kib <= 0) return;
  // A pragma takes no parameter marker; the value is a formatted integer.
  CRecordsetEx rs(Context().database);
  rs.OpenSql(PageCacheStatement(Context().database, kib));
}

// Whether this account can write the open SQLite database and create its
// journal beside it; otherwise the message that says which and why. Only
// access(2) is asked: opening the file here and closing it again would drop
// the locks SQLite holds on it.
std::string SqliteWriteProblem(const std::string &dsn, const std::string &uid) {
  CRecordsetEx rs(Context().database);
  rs.OpenSql(DatabaseFilesQuery(Context().database));
  std::string file;
  for (; !rs.IsEOF(); rs.MoveNext())
    if (ColumnText(rs, 1) == "main") file = ColumnText(rs, 2);
  rs.Close();
  if (file.empty()) return std::string();  // in memory: nothing on disk to write
  if (faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    return SqliteNotWritableMessage(dsn, uid, file, false, SystemReason(errno));
  const std::string dir = file.substr(0, file.find_last_of('/') + 1);
  if (!dir.empty() && faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return SqliteNotWritableMessage(dsn, uid, file, true, SystemReason(errno));
  return std::string();
}

}  // namespace

std::string CurrentDirectory() {
  char dir[PATH_MAX];
  return getcwd(dir, sizeof dir) ? std::string(dir) : std::string(".");
}

Outcome ConnectServer(Outcome (*startupReads)()) {
  SettleContext &ctx = Context();
  // A new connection replaces the old one; its pending work is dropped.
  ctx.database.Close();
  ctx.intentLink.Close();
  ctx.intentTable = false;

  // hospital.ini in the current directory.
  std::string path = CurrentDirectory() + "/hospital.ini";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    return Outcome::Stored(Status::kNotFound, FormatRuntime(MEDSETTLE_CP936("找不到配置文件%s"), path.c_str()));
  }
  auto profile = Profile::Load(path);
  if (!profile || S_ISDIR(st.st_mode)) {
    return Outcome::Stored(Status::kNotFound, FormatRuntime(MEDSETTLE_CP936("无法读取配置文件%s"), path.c_str()));
  }

  const HospitalSettings settings = ReadHospitalSettings(*profile);
  ctx.dac = settings.dac;
  ctx.load = settings.load;
  ctx.deskey = settings.deskey;
  ctx.com = settings.com;
  const std::string &dsn = settings.dsn;
  // Either fault of the DSN key is refused before any login is sent.
  const bool dsnKeyAbsent = settings.dsnKeyAbsent;
  if (!dsnKeyAbsent && dsn.empty()) {
    return Outcome::Stored(Status::kNotFound, EmptyDsnMessage(path));
  }
  if (dsnKeyAbsent && !DataSourceDefined(dsn)) {
    return Outcome::Stored(Status::kNotFound, MissingDsnMessage(path));
  }
  const std::string &uid = settings.uid;
  ctx.serverip = settings.serverip;
  // The counter's evidence of what reached a card: say now, before any card
  // is touched, when it cannot be kept. The connection itself goes on.
  Outcome out;
  out.Also(CheckDailyLogWritable());

  // Log in with the cached password; the login handler stands in
  // for the driver's dialog when that password is empty or refused. A
  // cache others can read, or another user's, counts as empty; the
  // password that works then replaces it with one of the user's alone
  // (nothing is shown: the command tells the integrator).
  std::string password = ReadCachedPassword();
  // A silent link past linkSeconds ends the export in it (-200).
  LinkLimits limits;
  limits.linkSeconds = settings.linkSeconds;
  limits.statementSeconds = kTimeoutSeconds;
  ctx.linkSeconds = limits.linkSeconds;
  // Where the data source says the servers are: its own libpq options go
  // with the library's, and a list of servers asks for the read-write one.
  // A list of ports the driver would cut is refused before it sends a login.
  const DataSourceHosts hosts = ReadDataSourceHosts(dsn);
  if (hosts.port.size() > kDriverPortRoom) {
    return out.Then(Outcome::Stored(Status::kNotFound, PortListCutMessage(dsn, hosts.port)));
  }
  // What was lost with the old connection goes with it, as its pending work.
  ForgetLostWork();
  const char *startupTable = "";
  try {
    Database::OpenResult opened;
    try {
      opened = ctx.database.Open(WithDriverOptions(BuildConnectString(dsn, uid, password), limits, hosts),
                                 kTimeoutSeconds);
    } catch (const DbError &e) {
      if (!ctx.loginHandler || !(password.empty() || IsKind(e, DbFaultKind::kLoginRefused))) throw;
      if (e.state().rfind("IM", 0) == 0) throw;
      std::string typed(kLoginRoom, '\0');
      if (!ctx.loginHandler(dsn.c_str(), uid.c_str(), typed.data(), kLoginRoom, ctx.loginUser))
        return out.Then(Status::kRefused);
      typed.resize(strnlen(typed.c_str(), kLoginRoom - 1));
      password = typed;
      opened = ctx.database.Open(WithDriverOptions(BuildConnectString(dsn, uid, password), limits, hosts),
                                 kTimeoutSeconds);
    }
    if (opened == Database::OpenResult::Cancelled) return out.Then(Status::kRefused);
    if (ctx.database.isSQLite()) {
      BoundSqlitePageCache(settings.sqliteCacheKiB);
      // Refused now rather than at the first write, mid-visit, with only
      // the driver's "readonly database".
      if (std::string problem = SqliteWriteProblem(dsn, uid); !problem.empty()) {
        ctx.database.Close();
        return out.Then(Outcome::Stored(Status::kDatabase, std::move(problem)));
      }
    }

    // Start-up parameters, read before manual commit: each read
    // is then a transaction of its own that the server ends, so the
    // connection holds no snapshot and no lock on the parameter tables
    // until the caller's first export (and costs no BEGIN or COMMIT).
    std::string ceiling, jzny;
    startupTable = "tbl_qfbzcs";
    const bool haveCeiling = StartupValue("select tczgxe from tbl_qfbzcs", ceiling);
    if (haveCeiling) startupTable = "tbl_ndcs";
    const bool haveYear = haveCeiling && StartupYear(jzny, ctx.intentTable);
    if (haveYear && startupReads) out.Also(startupReads());

    // Manual commit: a transaction is always open from here on (the
    // driver begins it with the next statement).
    ctx.database.BeginManualCommit();
    // The fixed refusals, shown as they stand and not stored (the command
    // tells the integrator where the rows come from).
    if (!haveCeiling) return out.Then(Outcome::Shown(Status::kRefused, NoCeilingRowsMessage()));
    ctx.poolCeiling = LeadingNumber(ceiling);
    if (!haveYear)
      return out.Then(Outcome::Shown(Status::kRefused, NoYearRowsMessage()));
    ctx.workYear = jzny.substr(0, 4);
  } catch (const ProgrammingError &) {
    throw;  // the library's fault, for the boundary to name as such
  } catch (const DbError &e) {
    // Whatever failed, an open connection stays in manual commit.
    try {
      if (ctx.database.IsOpen()) ctx.database.BeginManualCommit();
    } catch (const DbError &) {
    }
    // What was tried and what to check, then the driver's own words: the
    // connection's failures are told here, not by the boundary's plain text.
    return out.Then(TakeUnwoundMessages(Status::kOk))
        .Then(Outcome::Stored(Status::kDatabase, ctx.database.IsOpen()
                                                     ? StartupQueryFailureMessage(e, startupTable, dsn)
                                                     : ConnectFailureMessage(e, dsn, uid, dsnKeyAbsent)));
  }

  // The password that worked is the one to offer next time.
  WriteCachedPassword(PasswordToCache(ctx.database.completedConnectString(), password));
  return out;
}

void RollbackAndBegin() { RollBackWork(Context().database); }

// A commit that did not happen is not reported as done: neither one the
// driver refused (the transaction is rolled back with it) nor one whose
// work went with a lost connection (LinkDown, told by the boundary), nor
// one of which a visit was lost earlier and not registered again.
Outcome CommitHos(bool commit) {
  if (!commit) {
    RollbackAndBegin();
    ForgetLostWork();
    return Status::kOk;
  }
  try {
    CommitWork(Context().database);
  } catch (const LinkDown &) {
    throw;
  } catch (const DbError &e) {
    RollbackAndBegin();
    return Outcome::Stored(Status::kDatabase, MEDSETTLE_CP936("提交失败,未提交的工作已回滚,请重新录入。") + e.message());
  }
  const std::string lost = TakeLostVisits();
  if (!lost.empty())
    return Outcome::Stored(
        Status::kDatabase,
        FormatRuntime(
            MEDSETTLE_CP936("与医保数据库的连接中断时未提交的就诊已丢失,未能提交:jzh=%s。请重新登记该就诊(in_jzxx)并重新录入它的全部明细"),
            lost.c_str()));
  return Status::kOk;
}

Outcome DisconnectServer() {
  RollbackAndBegin();
  Context().database.Close();
  Context().intentLink.Close();
  return Status::kOk;
}

}  // namespace medsettle
