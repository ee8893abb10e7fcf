// A thin, honest layer over the ODBC API: RAII handles, bound parameters and
// one place that turns diagnostics into exceptions.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace medsettle {

// A database error: the driver's diagnostics, one line per record.
class DbError : public std::runtime_error {
 public:
  DbError(SQLRETURN code, std::string message, std::string state = "", SQLINTEGER native = 0,
          int errorCode = 0);
  SQLRETURN returnCode() const { return code_; }
  const std::string &message() const { return message_; }  // driver text, CP936
  const std::string &state() const { return state_; }      // SQLSTATE of the first record
  SQLINTEGER nativeError() const { return native_; }
  // The library's own error number where there is no driver text (1026:
  // column not found).
  int errorCode() const { return errorCode_; }
  // The statement the error came from: the text handed to the driver, and
  // the same with its values in their places as the operator is shown it.
  // Empty for an error of no statement (a commit, the connection).
  const std::string &sentSql() const { return sentSql_; }
  const std::string &statement() const { return statement_; }
  // Set once, where the statement failed; later callers keep it.
  void AttachStatement(const std::string &sent, std::string shown) {
    if (!sentSql_.empty()) return;
    sentSql_ = sent;
    statement_ = std::move(shown);
  }

 private:
  SQLRETURN code_;
  std::string message_, state_, sentSql_, statement_;
  SQLINTEGER native_;
  int errorCode_;
};

inline constexpr int kColumnNotFound = 1026;

// The connection to the server is gone (a restart or fail-over, a reset, a
// link silent past its bound, a session the server ended) or can no longer
// write (a standby): ClassifyDbError (db_fault.h) says which. The open
// transaction went with it.
class LinkDown : public DbError {
 public:
  explicit LinkDown(DbError e) : DbError(std::move(e)) {}
  // Lost while the answer to a commit was on its way: the server may have
  // committed. Whether it did is asked of the database (link.h).
  bool commitInDoubt = false;
};

// Throws DbError built from the handle's diagnostics unless rc succeeded
// (LinkDown when they say the connection is lost, db_fault.h).
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle);
DbError DiagnosticsError(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle);

template <SQLSMALLINT Type>
class OdbcHandle {
 public:
  OdbcHandle() = default;
  explicit OdbcHandle(SQLHANDLE h) : h_(h) {}
  ~OdbcHandle() { reset(); }
  OdbcHandle(const OdbcHandle &) = delete;
  OdbcHandle &operator=(const OdbcHandle &) = delete;
  OdbcHandle(OdbcHandle &&o) noexcept : h_(std::exchange(o.h_, SQLHANDLE{})) {}
  OdbcHandle &operator=(OdbcHandle &&o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, SQLHANDLE{});
    }
    return *this;
  }
  SQLHANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_ != nullptr) SQLFreeHandle(Type, std::exchange(h_, SQLHANDLE{}));
  }

 private:
  SQLHANDLE h_ = nullptr;
};

using EnvHandle = OdbcHandle<SQL_HANDLE_ENV>;
using DbcHandle = OdbcHandle<SQL_HANDLE_DBC>;

class Database;

// A statement handle lent by the connection (Database::NewStatement). When
// it goes, its result is closed and its parameters unbound, and the
// connection keeps it for the next statement: a statement then costs the
// driver neither an allocation, a time-out call nor a free.
class StmtHandle {
 public:
  StmtHandle() = default;
  ~StmtHandle() { reset(); }
  StmtHandle(const StmtHandle &) = delete;
  StmtHandle &operator=(const StmtHandle &) = delete;
  StmtHandle(StmtHandle &&o) noexcept
      : db_(std::exchange(o.db_, nullptr)), h_(std::exchange(o.h_, SQLHANDLE{})), epoch_(o.epoch_) {}
  StmtHandle &operator=(StmtHandle &&o) noexcept {
    if (this != &o) {
      reset();
      db_ = std::exchange(o.db_, nullptr);
      h_ = std::exchange(o.h_, SQLHANDLE{});
      epoch_ = o.epoch_;
    }
    return *this;
  }
  SQLHANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  // Gives the handle back to its connection.
  void reset();

 private:
  friend class Database;
  StmtHandle(Database *db, SQLHANDLE h, uint64_t epoch) : db_(db), h_(h), epoch_(epoch) {}
  Database *db_ = nullptr;
  SQLHANDLE h_ = nullptr;
  uint64_t epoch_ = 0;  // the connection it belongs to (see Database::epoch_)
};

// A value bound to a parameter marker.
struct Param {
  enum class Kind { Text, Integer, Double };
  Kind kind = Kind::Text;
  std::string text;
  int32_t integer = 0;
  double number = 0;

  static Param Text(std::string s) { return Param{Kind::Text, std::move(s), 0, 0}; }
  static Param Int(int32_t v) { return Param{Kind::Integer, {}, v, 0}; }
  static Param Double(double v) { return Param{Kind::Double, {}, 0, v}; }
};
using Params = std::vector<Param>;
// A list of values moved into place: a braced list copies each of them.
template <typename... P>
Params ParamsOf(P &&...values) {
  Params out;
  out.reserve(sizeof...(values));
  (out.push_back(std::forward<P>(values)), ...);
  return out;
}

// A result column as the query layer reads it: the driver's description,
// with the declared scale restored where the driver drops it (SQLite, see
// recordset.cpp).
struct ColumnInfo {
  std::string name;
  SQLSMALLINT sqlType = 0;
  SQLULEN precision = 0;
  SQLSMALLINT scale = 0;
  // Set where the declared scale of the column is restored.
  bool restoreScale = false;
};
using ColumnInfos = std::shared_ptr<const std::vector<ColumnInfo>>;

// Statements, rows and column descriptions since the connection opened; the
// benchmarks and the round-trip tests read them. Catalogue look-ups (SQLite
// only: the declared scales, once per table and connection) are counted
// apart from the statements.
struct QueryCounters {
  uint64_t statements = 0;
  uint64_t rows = 0;
  uint64_t descriptions = 0;
  uint64_t catalogues = 0;
};

// The one connection of the library.
class Database {
 public:
  enum class OpenResult { Opened, Cancelled };

  Database() = default;
  ~Database() { Close(); }
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;

  // Opens with a connect string (no "ODBC;" prefix), login and query
  // time-outs in seconds. Throws DbError when the driver refuses.
  OpenResult Open(const std::string &connectString, int timeoutSeconds);
  void Close();
  bool IsOpen() const { return static_cast<bool>(dbc_); }

  // The connect string the driver completed the connection with.
  const std::string &completedConnectString() const { return completed_; }

  // Manual commit when the driver has transactions; else nothing happens.
  void BeginManualCommit();
  bool transactions() const { return transactions_; }
  // The driver's DBMS name ("SQLite", "PostgreSQL", "Microsoft SQL Server").
  const std::string &dbmsName() const { return dbms_; }
  bool isSQLite() const { return sqlite_; }
  bool isPostgreSQL() const { return postgres_; }
  // Throw DbError when the driver refuses, LinkDown when the connection is
  // gone (also where the driver would answer a commit of a dead connection
  // with success).
  void Commit();
  void Rollback();
  // A commit sent in the text of a statement (CommitTogether): counted as
  // made when it goes, since a lost answer may have committed; its success
  // ends the pending work as Commit does.
  void CommitSending();
  void CommitSent() { pending_ = Pending{}; }
  // Manual commit on a driver that follows a commit in a statement's text
  // (psqlODBC reads the transaction state from each answer).
  bool commitsInText() const { return postgres_ && manual_ && transactions_; }

  // The driver knows the connection is gone (asked of the driver alone, no
  // round trip). Never for SQLite: a file has no link.
  bool LinkDead() const;
  // Opens again with what the last Open was given, in the commit mode the
  // connection had; on failure (DbError) the dead connection stays as it was.
  void Reconnect(int loginSeconds);

  // The caller's work in the open transaction: writing statements since it
  // began and the visits registered or itemised in it. Ended by a commit or
  // a roll-back the driver carried out, by opening and closing, or by
  // DropPending once the loss has been told.
  struct Pending {
    uint64_t writes = 0;
    std::vector<std::string> visits;  // registered or itemised
    std::vector<bool> registered;     // of each visit: registered in it
  };
  const Pending &pending() const { return pending_; }
  // A statement that succeeded: one that is not a query is pending work.
  void NoteStatement(const std::string &sql);
  // Room for one more visit, made before the statement that adds it, so that
  // noting it (the jzh made before as well) cannot fail once its rows are
  // written.
  void ReservePendingVisit();
  void NotePendingVisit(std::string &&jzh, bool registered) noexcept;
  void DropPending() { pending_ = Pending{}; }
  // Work a lost connection took, read before it was opened again, for the
  // boundary to tell.
  void RestorePending(Pending lost) { pending_ = std::move(lost); }
  // Writing statements and commits since the library was loaded.
  uint64_t writesMade() const { return writesMade_; }
  uint64_t commitsMade() const { return commitsMade_; }

  // A statement with the query time-out set: one the connection keeps, or
  // a new one.
  StmtHandle NewStatement();
  // Binds params to the statement; the storage must outlive the execution.
  void Bind(SQLHSTMT stmt, const Params &params, std::vector<SQLLEN> &indicators) const;

  int queryTimeout() const { return timeout_; }
  QueryCounters &counters() { return counters_; }

  // The SQLite driver reports a declared numeric(p,s) column as DOUBLE and
  // drops trailing zeros; the query layer restores the declared scale of
  // columns it can trace to a table (see recordset.cpp).
  bool restoresDeclaredScale() const { return restoreScale_; }
  // Declared (precision, scale) of table.column when it is numeric/decimal;
  // (-1, -1) otherwise. Looked up once per table and connection.
  std::pair<int, int> DeclaredNumeric(const std::string &table, const std::string &column);

  // The result columns of a query text run with values of these kinds, as
  // described before on this connection (null when not): while the
  // connection lasts the same text gives the same columns, as the declared
  // scales are taken to, so a text that recurs (an item's price look-up,
  // every visit's reads) is described once. The caller checks the count
  // against the result's, and keeps only descriptions that do not depend on
  // the rows (see recordset.cpp).
  ColumnInfos Described(const std::string &sql, const Params &values) const;
  void KeepDescribed(const std::string &sql, const Params &values, ColumnInfos columns);

 private:
  EnvHandle env_;
  DbcHandle dbc_;
  std::string completed_, dbms_;
  bool transactions_ = false;
  bool sqlite_ = false;
  bool postgres_ = false;
  bool restoreScale_ = false;
  int timeout_ = 15;
  bool manual_ = false;
  std::string openString_;  // what the last Open was given, for Reconnect
  Pending pending_;
  uint64_t writesMade_ = 0, commitsMade_ = 0;
  QueryCounters counters_;
  std::map<std::string, std::map<std::string, std::pair<int, int>>> declared_;
  // The library's texts are a bounded set (values are bound, never in the
  // text); the bound is for a caller's own texts.
  static constexpr size_t kDescribedTexts = 256;
  struct KeptDescription {
    std::string kinds;  // of the bound values
    ColumnInfos columns;
  };
  std::unordered_map<std::string, KeptDescription> described_;

  // Connects a new environment and connection; the completed string too.
  static OpenResult Connect(const std::string &connectString, int timeoutSeconds, EnvHandle &env,
                            DbcHandle &dbc, std::string &completed);
  void Adopt(EnvHandle env, DbcHandle dbc, std::string completed);

  friend class StmtHandle;
  // Takes a statement back: closed and unbound it waits for the next one;
  // one of an earlier connection was freed by its disconnect.
  void Return(SQLHANDLE h, uint64_t epoch);
  void FreeIdle();
  static constexpr size_t kIdleStatements = 4;
  std::vector<SQLHANDLE> idle_;
  uint64_t epoch_ = 0;  // counts the connections made
};

inline void StmtHandle::reset() {
  if (h_ != nullptr) db_->Return(std::exchange(h_, SQLHANDLE{}), epoch_);
}

}  // namespace medsettle
