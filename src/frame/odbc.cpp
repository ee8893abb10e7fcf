#include "odbc.h"

#include <algorithm>
#include <strings.h>

#include <cstring>

#include "db_fault.h"
#include "text.h"

namespace medsettle {

// The base class is initialised first and copies the text, so moving message into message_
// afterwards leaves what() intact.
DbError::DbError(SQLRETURN code, std::string message, std::string state, SQLINTEGER native,
                 int errorCode)
    : std::runtime_error(message),
      code_(code),
      message_(std::move(message)),
      state_(std::move(state)),
      native_(native),
      errorCode_(errorCode) {}

// Joins the handle's diagnostic records, numbered from 1, into one text. State and native code
// come from the first record alone, and that state is what Check later judges. The handle must
// still be allocated, and no other call may have been made on it since the failure, or its records
// are replaced.
DbError DiagnosticsError(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
  std::string text, firstState;
  SQLINTEGER firstNative = 0;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    // Ask for the length first so that long driver texts are not cut.
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, nullptr, 0, &len))) break;
    // One byte more than the reported length leaves room for the terminator: a text of 5 bytes
    // gets a buffer of 6.
    std::string msg(static_cast<size_t>(len) + 1, '\0');
    SQLGetDiagRec(type, handle, i, state, &native, reinterpret_cast<SQLCHAR *>(msg.data()),
                  static_cast<SQLSMALLINT>(msg.size()), &len);
    // Drops the terminator again, and stays inside the buffer should the second call report a
    // greater length than the first.
    msg.resize(std::min<size_t>(len, msg.size() - 1));
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ';'))
      msg.pop_back();
    if (i == 1) {
      firstState = reinterpret_cast<char *>(state);
      firstNative = native;
    }
    if (!text.empty()) text += '\n';
    text += msg;
  }
  if (text.empty()) text = Format("ODBC call failed (return code %d)", static_cast<int>(rc));
  return DbError(rc, text, firstState, firstNative);
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
  if (SQL_SUCCEEDED(rc)) return;
  DbError e = DiagnosticsError(rc, type, handle);
  if (ClassifyDbError(e).linkLost()) throw LinkDown(std::move(e));
  throw e;
}

// Works only on the caller's handles, so a throw or a cancel leaves the Database members untouched
// and the caller's destructors free what was allocated. Callers declare env before dbc, so that
// the connection is freed ahead of its environment.
Database::OpenResult Database::Connect(const std::string &connectString, int timeoutSeconds, EnvHandle &env,
                                       DbcHandle &dbc, std::string &completed) {
  SQLHANDLE h = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
    throw DbError(SQL_ERROR, "cannot allocate an ODBC environment");
  env = EnvHandle(h);
  Check(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
        SQL_HANDLE_ENV, env.get());
  Check(SQLAllocHandle(SQL_HANDLE_DBC, env.get(), &h), SQL_HANDLE_ENV, env.get());
  dbc = DbcHandle(h);
  SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(timeoutSeconds)), 0);

  std::string out(2048, '\0');
  SQLSMALLINT outLen = 0;
  SQLRETURN rc = SQLDriverConnect(
      dbc.get(), nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(connectString.c_str())),
      SQL_NTS, reinterpret_cast<SQLCHAR *>(out.data()), static_cast<SQLSMALLINT>(out.size()),
      &outLen, SQL_DRIVER_NOPROMPT);
  if (rc == SQL_NO_DATA) return OpenResult::Cancelled;
  // A refused login is the operator's to fix, not a link that is down.
  if (!SQL_SUCCEEDED(rc)) throw DiagnosticsError(rc, SQL_HANDLE_DBC, dbc.get());
  // Cuts the string at its terminator; otherwise the NUL padding of the 2048-byte buffer would
  // stay in the completed connect string.
  out.resize(std::min<size_t>(std::strlen(out.c_str()), out.size()));
  completed = out;
  return OpenResult::Opened;
}

void Database::Adopt(EnvHandle env, DbcHandle dbc, std::string completed) {
  completed_ = std::move(completed);
  char dbms[64] = {0};
  SQLSMALLINT len = 0;
  if (SQL_SUCCEEDED(SQLGetInfo(dbc.get(), SQL_DBMS_NAME, dbms, sizeof dbms, &len))) dbms_ = dbms;
  sqlite_ = strncasecmp(dbms_.c_str(), "SQLite", 6) == 0;
  postgres_ = strncasecmp(dbms_.c_str(), "PostgreSQL", 10) == 0;
  restoreScale_ = sqlite_;
  SQLUSMALLINT txn = SQL_TC_NONE;
  if (SQL_SUCCEEDED(SQLGetInfo(dbc.get(), SQL_TXN_CAPABLE, &txn, sizeof txn, nullptr)))
    transactions_ = txn != SQL_TC_NONE;
  env_ = std::move(env);
  dbc_ = std::move(dbc);
  ++epoch_;
  declared_.clear();
  described_.clear();
  pending_ = Pending{};
}

// Closes first, so a refused or cancelled attempt leaves the database closed, unlike Reconnect.
// The counters restart here but run on across a Reconnect.
Database::OpenResult Database::Open(const std::string &connectString, int timeoutSeconds) {
  Close();
  timeout_ = timeoutSeconds;
  EnvHandle env;
  DbcHandle dbc;
  std::string completed;
  if (Connect(connectString, timeoutSeconds, env, dbc, completed) == OpenResult::Cancelled)
    return OpenResult::Cancelled;
  Adopt(std::move(env), std::move(dbc), std::move(completed));
  openString_ = connectString;
  counters_ = QueryCounters{};
  return OpenResult::Opened;
}

// The new connection is made before the old one is given up, so a failed login changes nothing and
// may be tried again.
void Database::Reconnect(int loginSeconds) {
  EnvHandle env;
  DbcHandle dbc;
  std::string completed;
  if (Connect(openString_, loginSeconds, env, dbc, completed) == OpenResult::Cancelled)
    throw DbError(SQL_ERROR, "the driver asked for a login");
  // Read before Close, which clears manual_ and openString_.
  const bool manual = manual_;
  const std::string again = openString_;
  const int timeout = timeout_;
  Close();
  Adopt(std::move(env), std::move(dbc), std::move(completed));
  openString_ = again;
  timeout_ = timeout;
  if (manual) BeginManualCommit();
}

// A driver that cannot answer the question counts as alive; the loss then shows when a call fails.
bool Database::LinkDead() const {
  if (!dbc_ || sqlite_) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (!SQL_SUCCEEDED(SQLGetConnectAttr(dbc_.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
    return false;
  return dead == SQL_CD_TRUE;
}

// Leading blanks and parentheses are skipped, so "(select 1)" is a query. Other openings count as
// writes, WITH and comments included; a doubtful statement thus keeps ReconnectForRerun from
// repeating the export.
void Database::NoteStatement(const std::string &sql) {
  size_t i = sql.find_first_not_of(" \t\r\n(");
  const bool query = i != std::string::npos && strncasecmp(sql.c_str() + i, "select", 6) == 0;
  if (query) return;
  ++writesMade_;
  if (manual_) ++pending_.writes;
}

void Database::ReservePendingVisit() {
  pending_.visits.reserve(pending_.visits.size() + 1);
  pending_.registered.reserve(pending_.registered.size() + 1);
}

void Database::NotePendingVisit(std::string &&jzh, bool registered) noexcept {
  if (!manual_) return;
  for (size_t i = 0; i < pending_.visits.size(); ++i)
    if (pending_.visits[i] == jzh) {
      if (registered) pending_.registered[i] = true;
      return;
    }
  // Within the room reserved: no allocation.
  if (pending_.visits.size() == pending_.visits.capacity() ||
      pending_.registered.size() == pending_.registered.capacity())
    return;
  pending_.visits.push_back(std::move(jzh));
  pending_.registered.push_back(registered);
}

void Database::Close() {
  FreeIdle();
  if (dbc_) {
    if (transactions_) SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK);
    // Frees every statement of the connection that is still lent out too.
    SQLDisconnect(dbc_.get());
    ++epoch_;
  }
  dbc_.reset();
  env_.reset();
  completed_.clear();
  dbms_.clear();
  sqlite_ = postgres_ = restoreScale_ = false;
  transactions_ = manual_ = false;
  declared_.clear();
  described_.clear();
  pending_ = Pending{};
  openString_.clear();
}

void Database::BeginManualCommit() {
  if (!transactions_) return;
  Check(SQLSetConnectAttr(dbc_.get(), SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
        SQL_HANDLE_DBC, dbc_.get());
  manual_ = true;
}

// In manual-commit mode the next transaction begins with the next statement,
// so ending one is all "commit and begin" needs. psqlODBC answers a commit
// on a connection it knows to be dead with success: it is asked first.
void Database::Commit() {
  if (!dbc_ || !transactions_) return;
  if (LinkDead()) throw LinkDown(DbError(SQL_ERROR, "the connection to the database was lost", "08003"));
  try {
    Check(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_COMMIT), SQL_HANDLE_DBC, dbc_.get());
  } catch (LinkDown &e) {
    e.commitInDoubt = true;
    throw;
  }
  ++commitsMade_;
  pending_ = Pending{};
}

void Database::CommitSending() {
  if (LinkDead()) throw LinkDown(DbError(SQL_ERROR, "the connection to the database was lost", "08003"));
  ++commitsMade_;
}

void Database::Rollback() {
  if (!dbc_ || !transactions_) return;
  if (LinkDead()) throw LinkDown(DbError(SQL_ERROR, "the connection to the database was lost", "08003"));
  Check(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_.get());
  pending_ = Pending{};
}

StmtHandle Database::NewStatement() {
  if (!dbc_) throw DbError(SQL_ERROR, "the database connection is not open");
  if (!idle_.empty()) {
    // A kept handle belongs to the present connection, as Close empties the list, and it still has
    // the time-out set when it was allocated: closing and unbinding leave statement attributes
    // alone.
    SQLHANDLE h = idle_.back();
    idle_.pop_back();
    return StmtHandle(this, h, epoch_);
  }
  SQLHANDLE h = SQL_NULL_HANDLE;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_.get(), &h), SQL_HANDLE_DBC, dbc_.get());
  // psqlODBC turns a statement's time-out into a SET statement_timeout
  // round trip (and two more around each catalogue look-up of its own);
  // there the bound travels in the start-up packet instead (see
  // WithDriverOptions).
  if (!postgres_)
    SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(timeout_)), 0);
  return StmtHandle(this, h, epoch_);
}

// Reached through StmtHandle::reset. After a Close the epochs differ and the handle must not be
// touched, since the disconnect has freed it. Unbinding matters because the driver would otherwise
// keep pointers into the previous caller's parameters.
void Database::Return(SQLHANDLE h, uint64_t epoch) {
  if (epoch != epoch_ || !dbc_) return;  // its connection is gone, and the statement with it
  // Reused only when it is closed and unbound for certain; else freed.
  if (idle_.size() < kIdleStatements && SQL_SUCCEEDED(SQLFreeStmt(h, SQL_CLOSE)) &&
      SQL_SUCCEEDED(SQLFreeStmt(h, SQL_RESET_PARAMS))) {
    idle_.push_back(h);
    return;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

void Database::FreeIdle() {
  for (SQLHANDLE h : idle_) SQLFreeHandle(SQL_HANDLE_STMT, h);
  idle_.clear();
}

void Database::Bind(SQLHSTMT stmt, const Params &params, std::vector<SQLLEN> &indicators) const {
  // psqlODBC puts the values into the statement text itself (the library
  // turns its server-side prepare off: one round trip a statement). A
  // VARCHAR whose value looks like a number ("11") makes it ask the server
  // for the parameter's type first, two round trips more; a CHAR it quotes
  // as it is, which the server reads as the column's type, as a typed
  // parameter would be.
  const SQLSMALLINT textType = sqlite_ ? SQL_VARCHAR : SQL_CHAR;
  // Sized once before the loop: the driver keeps the address of each text's indicator, and growing
  // the vector later would move them.
  indicators.assign(params.size(), 0);
  for (size_t i = 0; i < params.size(); ++i) {
    const Param &p = params[i];
    SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    switch (p.kind) {
      case Param::Kind::Text: {
        indicators[i] = static_cast<SQLLEN>(p.text.size());
        // An empty text is declared with size 1, as a zero column size may be refused; its
        // indicator of 0 still sends an empty string, not NULL.
        SQLULEN size = p.text.empty() ? 1 : p.text.size();
        SQLSMALLINT sqlType = size > 4000 ? SQL_LONGVARCHAR : textType;
        rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, sqlType, size, 0,
                              const_cast<char *>(p.text.data()),
                              static_cast<SQLLEN>(p.text.size()), &indicators[i]);
        break;
      }
      case Param::Kind::Integer:
        rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                              const_cast<int32_t *>(&p.integer), 0, nullptr);
        break;
      case Param::Kind::Double:
        rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0,
                              const_cast<double *>(&p.number), 0, nullptr);
        break;
      default:
        rc = SQL_ERROR;
    }
    Check(rc, SQL_HANDLE_STMT, stmt);
  }
}

std::pair<int, int> Database::DeclaredNumeric(const std::string &table, const std::string &column) {
  auto t = declared_.find(table);
  if (t == declared_.end()) {
    std::map<std::string, std::pair<int, int>> columns;
    StmtHandle stmt = NewStatement();
    Check(SQLColumns(stmt.get(), nullptr, 0, nullptr, 0,
                     reinterpret_cast<SQLCHAR *>(const_cast<char *>(table.c_str())), SQL_NTS,
                     nullptr, 0),
          SQL_HANDLE_STMT, stmt.get());
    ++counters_.catalogues;
    while (SQL_SUCCEEDED(SQLFetch(stmt.get()))) {
      char name[256] = {0}, typeName[256] = {0};
      SQLLEN ind = 0;
      SQLGetData(stmt.get(), 4, SQL_C_CHAR, name, sizeof name, &ind);
      SQLGetData(stmt.get(), 6, SQL_C_CHAR, typeName, sizeof typeName, &ind);
      // "numeric(12,2)" / "decimal(12,2)"
      int p = -1, s = -1;
      if ((strncasecmp(typeName, "numeric(", 8) == 0 || strncasecmp(typeName, "decimal(", 8) == 0) &&
          std::sscanf(typeName + 8, "%d,%d", &p, &s) == 2)
        columns[ToLowerAscii(name)] = {p, s};
    }
    t = declared_.emplace(table, std::move(columns)).first;
  }
  // Names are lower case as the code writes them: no copy to look one up.
  const bool lower = std::none_of(column.begin(), column.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
  auto c = lower ? t->second.find(column) : t->second.find(ToLowerAscii(column));
  return c == t->second.end() ? std::pair<int, int>{-1, -1} : c->second;
}

namespace {
// A result's column types can follow the bound values' types (psqlODBC
// writes them into the text as typed literals): they are part of the key.
bool SameKinds(const std::string &kinds, const Params &values) {
  if (kinds.size() != values.size()) return false;
  for (size_t i = 0; i < values.size(); ++i)
    if (kinds[i] != static_cast<char>(values[i].kind)) return false;
  return true;
}
}  // namespace

ColumnInfos Database::Described(const std::string &sql, const Params &values) const {
  auto d = described_.find(sql);
  return d == described_.end() || !SameKinds(d->second.kinds, values) ? nullptr : d->second.columns;
}

void Database::KeepDescribed(const std::string &sql, const Params &values, ColumnInfos columns) {
  if (described_.size() >= kDescribedTexts) described_.clear();
  KeptDescription &d = described_[sql];
  d.kinds.resize(values.size());
  for (size_t i = 0; i < values.size(); ++i) d.kinds[i] = static_cast<char>(values[i].kind);
  d.columns = std::move(columns);
}

}  // namespace medsettle
