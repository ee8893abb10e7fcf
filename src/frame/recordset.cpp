#include "recordset.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "context.h"
#include "errors.h"
#include "statement_display.h"
#include "test_hook.h"
#include "text.h"
#include "transaction.h"

namespace medsettle {
namespace {

bool IsLongType(SQLSMALLINT t) {
  return t == SQL_LONGVARCHAR || t == SQL_LONGVARBINARY || t == SQL_WLONGVARCHAR;
}
bool IsBinaryType(SQLSMALLINT t) {
  return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}
// The types whose text JoinedColumnText turns into a scaled whole number; others, integers among
// them, are joined as they are.
bool IsScaledType(SQLSMALLINT t) {
  return t == SQL_NUMERIC || t == SQL_DECIMAL || t == SQL_REAL || t == SQL_DOUBLE;
}

// Repeats a driver call while it answers that it is still executing.
template <typename F>
SQLRETURN Wait(F call) {
  // The call is repeated with the same arguments, as ODBC asks for a function still executing, so
  // the lambdas capture their buffers by reference.
  SQLRETURN rc;
  do rc = call();
  while (rc == SQL_STILL_EXECUTING);
  return rc;
}

std::string ColumnAttribute(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field) {
  char buf[256] = {0};
  SQLSMALLINT len = 0;
  // A failure gives an empty text, which Describe takes as "base column unknown" and leaves the
  // driver's type alone.
  if (!SQL_SUCCEEDED(SQLColAttribute(stmt, col, field, buf, sizeof buf, &len, nullptr)))
    return std::string();
  return std::string(buf);
}

// The text handed to the driver on the library's connection, for the tests'
// check of what reaches the insurer's engine.
void Sent(const Database &db, const std::string &sql) {
  if (&db == &Context().database) Seam("sent", sql);
}

// Names the statement a database error came from, with its values in their
// places (the text alone when there is no memory to spell them out).
void Attach(DbError &e, const std::string &sql, const Params &values) noexcept {
  if (!e.sentSql().empty()) return;
  try {
    e.AttachStatement(sql, StatementForDisplay(sql, values));
  } catch (...) {
    try {
      e.AttachStatement(sql, sql);
    } catch (...) {
    }
  }
}

// A database error that leaves `f` names the statement.
template <typename F>
auto OfStatement(const std::string &sql, const Params &values, F f) -> decltype(f()) {
  try {
    return f();
  } catch (DbError &e) {
    Attach(e, sql, values);
    throw;
  }
}

// The library's own database errors, which carry no driver text.
DbError NoColumn(const std::string &what) { return DbError(SQL_ERROR, what, "", 0, kColumnNotFound); }
DbError AlreadyRead(int column) {
  return DbError(SQL_NO_DATA, FormatRuntime(MEDSETTLE_CP936("查询结果的第%d列已经读过"), column));
}

// The driver's text of a double as "%.*f" prints it with the declared
// scale. The driver prints the double in the C locale's form; so is it read
// and printed again, whatever the caller's locale. A decimal with no more
// decimals than the scale ("12.5" of 12.50) and at most 15 digits before
// the point and the scale's after it is that text padded with zeros: the
// double read from it is nearer to it than half a unit of the scale, so
// printed to the scale it gives its own digits back.
void RestoreScale(std::string &text, int scale) {
  const size_t sign = text[0] == '-' ? 1 : 0;
  const size_t point = text.find('.');
  const size_t whole = (point == std::string::npos ? text.size() : point) - sign;
  const size_t decimals = point == std::string::npos ? 0 : text.size() - point - 1;
  bool plain = whole > 0 && scale >= 0 && whole + static_cast<size_t>(scale) <= 15 && decimals <= static_cast<size_t>(scale) &&
               (point == std::string::npos || decimals > 0) && (text[sign] != '0' || whole == 1);
  for (size_t i = sign; plain && i < text.size(); ++i)
    plain = i == point || (text[i] >= '0' && text[i] <= '9');
  if (plain) {
    if (scale > 0 && point == std::string::npos) text += '.';
    text.append(static_cast<size_t>(scale) - decimals, '0');
    return;
  }
  double v = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), v);
  if (read.ec == std::errc{} && read.ptr == text.data() + text.size()) text = FixedText(v, scale);
}

}  // namespace

bool CRecordsetEx::OpenSql(const std::string &sql, const Params &values) { return Open(sql, values, true); }

bool CRecordsetEx::Open(std::string sql, Params values, bool seam, bool attach) {
  Close();
  if (!db_.IsOpen()) return false;
  sql_ = std::move(sql);
  values_ = std::move(values);
  try {
    if (seam) Seam("statement", sql_);
    stmt_ = db_.NewStatement();
    // The values are read when the statement runs, from values_.
    db_.Bind(stmt_.get(), values_, indicators_);
    ++db_.counters().statements;
    Sent(db_, sql_);
    SQLRETURN rc = Wait([&] {
      return SQLExecDirect(stmt_.get(), reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql_.c_str())),
                           SQL_NTS);
    });
    if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, stmt_.get());
    db_.NoteStatement(sql_);
    TakeResult();
  } catch (DbError &e) {
    if (attach) Attach(e, sql_, values_);
    Close();
    throw;
  } catch (...) {
    Close();
    throw;
  }
  return true;
}

const std::string &CRecordsetEx::statementText() const { return of_ ? of_->sql : sql_; }
const Params &CRecordsetEx::statementValues() const { return of_ ? of_->values : values_; }

void CRecordsetEx::TakeResult() {
  columns_.reset();
  eof_ = true;
  SQLSMALLINT count = 0;
  Check(Wait([&] { return SQLNumResultCols(stmt_.get(), &count); }), SQL_HANDLE_STMT, stmt_.get());
  columnCount_ = count;
  if (columnCount_ > 0) Fetch();
}

bool CRecordsetEx::NextResult() {
  if (!stmt_) return false;
  try {
    // Rows of the current result not yet read are discarded by this step.
    const SQLRETURN rc = Wait([&] { return SQLMoreResults(stmt_.get()); });
    if (rc == SQL_NO_DATA) {
      Close();
      return false;
    }
    Check(rc, SQL_HANDLE_STMT, stmt_.get());
    TakeResult();
  } catch (...) {
    Close();
    throw;
  }
  return true;
}

bool QueryBatch::Together() const { return db_.isPostgreSQL() && queries_.size() > 1; }

QueryBatch::Handle QueryBatch::Add(Query query) {
  if (next_ > 0) throw ProgrammingError("a query added to a batch whose results are being taken");
  queries_.push_back(std::move(query));
  return Handle(queries_.size() - 1);
}

CRecordsetEx &QueryBatch::Take(Handle query) {
  if (query.index_ >= queries_.size()) throw ProgrammingError("a query not in the batch");
  if (query.index_ < next_) throw ProgrammingError("a batch's result taken twice or after a later one");
  while (next_ < query.index_) Skip();
  return Next();
}

CRecordsetEx &QueryBatch::Next() {
  if (next_ >= queries_.size()) throw ProgrammingError("no query left in the batch");
  const Query &q = queries_[next_++];
  if (sent_) {
    Seam("statement", q.sql);
    if (!std::exchange(atResult_, false) && !OfStatement(q.sql, q.values, [&] { return rs_.NextResult(); }))
      throw ProgrammingError("the batch gave fewer results than it has queries");
    rs_.Attribute(q);
    return rs_;
  }
  bool seamed = false;
  if (next_ == 1 && Together()) {
    Seam("statement", q.sql);
    seamed = true;
    std::string text;
    Params values;
    for (const Query &each : queries_) {
      if (!text.empty()) text += "; ";
      text += each.sql;
      values.insert(values.end(), each.values.begin(), each.values.end());
    }
    try {
      if (!rs_.Open(std::move(text), std::move(values), false))
        throw DbError(SQL_ERROR, "the database connection is not open");
      sent_ = true;
      rs_.Attribute(q);
      return rs_;
    } catch (const ProgrammingError &) {
      throw;
    } catch (const DbError &e) {
      refused_ = std::current_exception();
      refusedState_ = e.state();
      refusedText_ = e.message();
    }
  }
  try {
    if (!rs_.Open(q.sql, q.values, !seamed)) throw DbError(SQL_ERROR, "the database connection is not open");
  } catch (const ProgrammingError &) {
    throw;
  } catch (const DbError &e) {
    if (refused_ && (e.state() != refusedState_ || e.message() != refusedText_)) std::rethrow_exception(refused_);
    throw;
  }
  return rs_;
}

void QueryBatch::Close() {
  rs_.Close();
  next_ = queries_.size();
  sent_ = atResult_ = false;
}

void QueryBatch::Skip() {
  if (next_ >= queries_.size()) throw ProgrammingError("no query left in the batch");
  if (sent_) {
    ++next_;
    if (!std::exchange(atResult_, false) && !rs_.NextResult())
      throw ProgrammingError("the batch gave fewer results than it has queries");
    return;
  }
  ++next_;
}

// Each column's name, type, precision and scale, asked once for the whole
// result the first time a column is read or looked at, and kept for the
// text where they cannot change with the rows: on PostgreSQL the server
// gives a text's column types from the text alone; the SQLite driver gives
// a table column its declared type but guesses an expression's from the
// first row (max(id) is VARCHAR while there is no row), so there only a
// result of table columns alone is kept.
void CRecordsetEx::Describe() const {
  if (columns_ || columnCount_ <= 0 || !stmt_) return;
  const SQLSMALLINT count = columnCount_;
  if (ColumnInfos known = db_.Described(statementText(), statementValues());
      known && known->size() == static_cast<size_t>(count)) {
    columns_ = std::move(known);
    return;
  }
  auto columns = std::make_shared<std::vector<ColumnInfo>>(count);
  bool keep = db_.isPostgreSQL() || db_.isSQLite();
  for (SQLSMALLINT i = 0; i < count; ++i) {
    ColumnInfo &c = (*columns)[i];
    char name[256] = {0};
    SQLSMALLINT nameLen = 0;
    // psqlODBC looks a column's table up in the catalogue (a round trip per
    // table) when asked for its concise type or nullability; the type of
    // the description record (the same for every type read here) it takes
    // from the result.
    const bool typeApart = db_.isPostgreSQL();
    Check(Wait([&] {
            return SQLDescribeCol(stmt_.get(), i + 1, reinterpret_cast<SQLCHAR *>(name), sizeof name,
                                  &nameLen, typeApart ? nullptr : &c.sqlType, &c.precision, &c.scale, nullptr);
          }),
          SQL_HANDLE_STMT, stmt_.get());
    if (typeApart) {
      SQLLEN type = 0;
      Check(SQLColAttribute(stmt_.get(), i + 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &type), SQL_HANDLE_STMT,
            stmt_.get());
      c.sqlType = static_cast<SQLSMALLINT>(type);
    }
    c.name = name;
    if (!db_.isSQLite()) continue;
    const std::string table = ColumnAttribute(stmt_.get(), i + 1, SQL_DESC_BASE_TABLE_NAME);
    if (table.empty()) keep = false;
    // The SQLite driver gives numeric(12,2) as DOUBLE (decimal(...) as
    // VARCHAR) and prints 5.6 for 5.60: give such a column back its declared
    // type and scale so that texts and row codes match the other backends.
    if (db_.restoresDeclaredScale() && c.scale == 0 && !table.empty() &&
        (c.sqlType == SQL_DOUBLE || c.sqlType == SQL_NUMERIC || c.sqlType == SQL_DECIMAL ||
         c.sqlType == SQL_VARCHAR)) {
      std::string base = ColumnAttribute(stmt_.get(), i + 1, SQL_DESC_BASE_COLUMN_NAME);
      if (!base.empty()) {
        auto [p, s] = db_.DeclaredNumeric(table, base);
        if (p > 0) {
          c.sqlType = SQL_NUMERIC;
          c.precision = static_cast<SQLULEN>(p);
          c.scale = static_cast<SQLSMALLINT>(s);
          c.restoreScale = true;
        }
      }
    }
  }
  db_.counters().descriptions += static_cast<uint64_t>(count);
  columns_ = std::move(columns);
  if (!keep) return;
  try {
    db_.KeepDescribed(statementText(), statementValues(), columns_);
  } catch (const std::bad_alloc &) {
    // Not kept: described again next time.
  }
}

// Moves to the next row, or sets eof_ when there is none. The row counter grows only for rows
// actually fetched.
void CRecordsetEx::Fetch() {
  SQLRETURN rc = Wait([&] { return SQLFetch(stmt_.get()); });
  if (rc == SQL_NO_DATA) {
    eof_ = true;
    return;
  }
  Check(rc, SQL_HANDLE_STMT, stmt_.get());
  ++db_.counters().rows;
  eof_ = false;
}

void CRecordsetEx::MoveNext() {
  if (!stmt_ || eof_) return;
  OfStatement(statementText(), statementValues(), [&] { Fetch(); });
}

void CRecordsetEx::Close() {
  stmt_.reset();
  sql_.clear();
  values_.clear();
  of_ = nullptr;
  columns_.reset();
  columnCount_ = -1;
  eof_ = true;
  indicators_.clear();
}

void CRecordsetEx::ReadColumnText(int16_t index, std::string &text) {
  OfStatement(statementText(), statementValues(), [&] { ReadColumn(index, text); });
}

// A column outside the result, or a read at the end of data, is a database
// error with the library's own text (no driver has one) and the statement.
void CRecordsetEx::ReadColumn(int16_t index, std::string &text) {
  if (columnCount_ <= 0) return;
  int col = index + 1;
  if (col < 1 || col > columnCount_)
    throw NoColumn(FormatRuntime(MEDSETTLE_CP936("查询结果中没有第%d列(共%d列)"), col, columnCount_));
  if (eof_) throw NoColumn(FormatRuntime(MEDSETTLE_CP936("查询结果中没有数据行,读不到第%d列"), col));
  Describe();
  const ColumnInfo &info = (*columns_)[static_cast<size_t>(index)];
  SQLHSTMT stmt = stmt_.get();
  SQLUSMALLINT n = static_cast<SQLUSMALLINT>(col);

  if (IsBinaryType(info.sqlType)) {
    // Drivers differ in how they print binary data as characters; fetch the
    // bytes and write the hexadecimal digits ourselves, the whole value.
    std::string bytes;
    char chunk[4096];
    for (;;) {
      SQLLEN ind = 0;
      SQLRETURN rc = Wait([&] { return SQLGetData(stmt, n, SQL_C_BINARY, chunk, sizeof chunk, &ind); });
      if (rc == SQL_NO_DATA) {
        if (bytes.empty()) throw AlreadyRead(col);
        break;
      }
      Check(rc, SQL_HANDLE_STMT, stmt);
      if (ind == SQL_NULL_DATA) {
        text.clear();
        return;
      }
      size_t got = (ind == SQL_NO_TOTAL || ind > static_cast<SQLLEN>(sizeof chunk)) ? sizeof chunk
                                                                                 : static_cast<size_t>(ind);
      bytes.append(chunk, got);
      if (rc == SQL_SUCCESS) break;
    }
    static const char kHex[] = "0123456789ABCDEF";
    text.clear();
    if (bytes.empty()) return;
    text = "0x";
    for (unsigned char b : bytes) {
      text.push_back(kHex[b >> 4]);
      text.push_back(kHex[b & 15]);
    }
    return;
  }

  size_t length;
  if (IsLongType(info.sqlType))
    length = 1;
  else if (info.restoreScale)
    length = 64;  // the driver prints the double in full before we round it
  else if (info.sqlType == SQL_NUMERIC || info.sqlType == SQL_DECIMAL)
    length = info.precision + 3;
  else
    length = info.precision + 1;
  if (length < 1) length = 1;

  // Most columns fit a buffer on the stack; a longer one gets its own.
  char small[256];
  std::string large;
  char *buf = small;
  if (length > sizeof small) {
    large.assign(length, '\0');
    buf = large.data();
  }
  SQLLEN ind = 0;
  SQLRETURN rc = Wait([&] {
    return SQLGetData(stmt, n, SQL_C_CHAR, buf, static_cast<SQLLEN>(length), &ind);
  });
  if (rc == SQL_NO_DATA) throw AlreadyRead(col);
  Check(rc, SQL_HANDLE_STMT, stmt);
  if (ind == SQL_NULL_DATA) {
    text.clear();
    return;
  }
  if (ind != SQL_NO_TOTAL && ind >= 0 && static_cast<size_t>(ind) < length) {
    text.assign(buf, static_cast<size_t>(ind));
  } else {
    text.assign(buf, length - 1);
    // The rest of a value longer than the buffer: a long column's always
    // (read with a buffer of 1 first), any other's where the column is
    // wider than described (a description kept for the text, a driver that
    // sizes an expression by the rows it has seen).
    if (rc == SQL_SUCCESS_WITH_INFO) {
      if (ind != SQL_NO_TOTAL) {
        // One second fetch for the rest, into a buffer sized from the total.
        size_t total = static_cast<size_t>(ind);
        std::string rest(total - text.size() + 1, '\0');
        SQLLEN ind2 = 0;
        rc = Wait([&] {
          return SQLGetData(stmt, n, SQL_C_CHAR, rest.data(), static_cast<SQLLEN>(rest.size()), &ind2);
        });
        if (rc != SQL_SUCCESS) throw DiagnosticsError(rc, SQL_HANDLE_STMT, stmt);
        text.append(rest.data(), std::min<size_t>(static_cast<size_t>(ind2), rest.size() - 1));
      } else {
        // Total unknown: read on in pieces until the driver says it is done.
        char chunk[4096];
        do {
          SQLLEN ind2 = 0;
          rc = Wait([&] { return SQLGetData(stmt, n, SQL_C_CHAR, chunk, sizeof chunk, &ind2); });
          if (rc == SQL_NO_DATA) break;
          Check(rc, SQL_HANDLE_STMT, stmt);
          size_t got = (ind2 == SQL_NO_TOTAL || ind2 >= static_cast<SQLLEN>(sizeof chunk))
                           ? sizeof chunk - 1
                           : static_cast<size_t>(ind2);
          text.append(chunk, got);
        } while (rc == SQL_SUCCESS_WITH_INFO);
      }
    }
  }
  if (info.restoreScale && !text.empty()) RestoreScale(text, info.scale);
}

std::string ColumnText(CRecordsetEx &rs, int index) {
  std::string text;
  rs.ReadColumnText(static_cast<int16_t>(index), text);
  TrimRightOf(text);
  return text;
}

std::string ColumnText(CRecordsetEx &rs, std::string_view name) {
  const std::string wanted = ToLowerAscii(name);
  for (int16_t i = 0; i < rs.columnCount(); ++i)
    if (ToLowerAscii(rs.column(i).name) == wanted) return ColumnText(rs, i);
  DbError e = NoColumn(FormatRuntime(MEDSETTLE_CP936("查询结果中没有%s列"), std::string(name).c_str()));
  Attach(e, rs.statementText(), rs.statementValues());
  throw e;
}

std::string JoinColumnTexts(CRecordsetEx &rs, const int *columns) {
  std::string joined;
  // The list must end with a negative number; nothing else stops the loop.
  for (const int *c = columns; *c >= 0; ++c) {
    const std::string t = ColumnText(rs, *c);
    // The type comes from the description, so a column whose declared scale was restored is joined
    // as a number.
    joined += JoinedColumnText(t, rs.column(static_cast<int16_t>(*c)).sqlType);
  }
  return joined;
}

std::string JoinedColumnText(const std::string &text, SQLSMALLINT sqlType) {
  return IsScaledType(sqlType) ? ScaledWholeNumber(text) : text;
}

std::string JoinColumnTexts(CRecordsetEx &rs, std::initializer_list<int> columns) {
  std::vector<int> list(columns);
  // Adds the end mark the other overload looks for.
  list.push_back(-1);
  return JoinColumnTexts(rs, list.data());
}

void ExecuteStatement(Database &db, const std::string &sql, const Params &values) {
  ExecuteCountingRows(db, sql, values);
}

namespace {
int64_t Execute(Database &db, const std::string &sql, const Params &values, bool seam);
int64_t ExecuteOnce(Database &db, const std::string &sql, const Params &values, bool seam);
}  // namespace

int64_t ExecuteCountingRows(Database &db, const std::string &sql, const Params &values) {
  return Execute(db, sql, values, true);
}

namespace {

// A refused message of writes, undone as a whole: run one by one, the write
// refused alike is refused as it was alone; one refused otherwise (the link
// went) gives the message's refusal.
void WritesOneByOne(Database &db, const std::vector<Query> &writes, const DbError &refused,
                    const std::exception_ptr &message) {
  for (const Query &w : writes) {
    try {
      Execute(db, w.sql, w.values, false);
    } catch (const ProgrammingError &) {
      throw;
    } catch (const DbError &e) {
      if (e.state() == refused.state() && e.message() == refused.message()) throw;
      std::rethrow_exception(message);
    }
  }
}

// The writes in one message, with the commit after them where `commit`;
// false when the message was refused and the writes were run one by one
// (none refused alike: the transaction holds them, not yet committed).
bool SendTogether(Database &db, const std::vector<Query> &writes, bool commit) {
  std::string text;
  Params values;
  for (size_t i = 0; i < writes.size(); ++i) {
    Seam("statement", writes[i].sql);
    if (!text.empty()) text += "; ";
    text += writes[i].sql;
    values.insert(values.end(), writes[i].values.begin(), writes[i].values.end());
  }
  if (commit) {
    Seam("commit");
    db.CommitSending();
    text += "; commit";
  }
  try {
    // With the commit, a refusal of the message as such names no
    // statement, as the commit's would not.
    if (commit)
      ExecuteOnce(db, text, values, false);
    else
      Execute(db, text, values, false);
    if (commit) db.CommitSent();
    return true;
  } catch (const ProgrammingError &) {
    throw;
  } catch (LinkDown &e) {
    // With the commit in it, a lost answer is the commit's: the writes
    // taken as made, whether they landed asked of the database.
    if (commit) {
      for (const Query &w : writes) db.NoteStatement(w.sql);
      e.commitInDoubt = true;
    }
    throw;
  } catch (const DbError &refused) {
    WritesOneByOne(db, writes, refused, std::current_exception());
  }
  return false;
}

}  // namespace

void ExecuteTogether(Database &db, const std::vector<Query> &writes) {
  if (!db.isPostgreSQL() || writes.size() < 2) {
    for (const Query &w : writes) Execute(db, w.sql, w.values, true);
    return;
  }
  SendTogether(db, writes, false);
}

void ExecuteAndCommit(Database &db, const std::vector<Query> &writes) {
  try {
    if (!db.commitsInText() || writes.empty()) {
      ExecuteTogether(db, writes);
      CommitWork(db);
    } else if (!SendTogether(db, writes, true)) {
      CommitWork(db);
    }
  } catch (DbError &e) {
    // A commit's refusal comes from no statement: the statement being run
    // is the last write, shown as written.
    if (!writes.empty()) e.AttachStatement(writes.back().sql, writes.back().sql);
    throw;
  }
}

void QueryBatch::ExecuteAndCommitFirst(const std::vector<Query> &writes, const std::function<bool()> &landed) {
  if (next_ > 0 || sent_) throw ProgrammingError("writes committed ahead of a batch whose results are being taken");
  if (!db_.commitsInText() || writes.empty() || queries_.empty()) {
    ExecuteAndCommit(db_, writes);
    return;
  }
  // A refusal of no statement of its own (the commit's, the message's)
  // names the last write, as ExecuteAndCommit's commit does.
  auto named = [&](DbError &e) { e.AttachStatement(writes.back().sql, writes.back().sql); };
  std::string text;
  Params values;
  try {
    for (const Query &w : writes) {
      Seam("statement", w.sql);
      if (!text.empty()) text += "; ";
      text += w.sql;
      values.insert(values.end(), w.values.begin(), w.values.end());
    }
    Seam("commit");
    db_.CommitSending();
  } catch (DbError &e) {
    named(e);
    throw;
  }
  text += "; commit";
  // The queries' seams come when their results are taken, after the commit
  // as when they ran alone.
  for (const Query &q : queries_) {
    text += "; " + q.sql;
    values.insert(values.end(), q.values.begin(), q.values.end());
  }
  try {
    if (!rs_.Open(std::move(text), std::move(values), false, false))
      throw DbError(SQL_ERROR, "the database connection is not open");
    db_.CommitSent();
    // Past the writes' results and the commit's to the first query's.
    for (size_t i = 0; i < writes.size() + 1; ++i)
      if (!rs_.NextResult()) throw ProgrammingError("the message gave fewer results than it has statements");
    sent_ = atResult_ = true;
    return;
  } catch (const ProgrammingError &) {
    rs_.Close();
    throw;
  } catch (LinkDown &e) {
    for (const Query &w : writes) db_.NoteStatement(w.sql);
    e.commitInDoubt = true;
    named(e);
    throw;
  } catch (DbError &refused) {
    named(refused);
    const std::exception_ptr message = std::current_exception();
    bool done = false;
    try {
      done = landed();
    } catch (LinkDown &e) {
      // Gone before it could tell: the commit is in doubt.
      e.commitInDoubt = true;
      throw;
    }
    if (done) {
      db_.CommitSent();
      return;
    }
    try {
      WritesOneByOne(db_, writes, refused, message);
      CommitWork(db_);
    } catch (DbError &e) {
      named(e);
      throw;
    }
  }
}

void ExecuteAndCommitLast(Database &db, const std::vector<Query> &writes) {
  Context().link.endingCommit = true;
  ExecuteAndCommit(db, writes);
  Context().link.endingCommit = false;
}

namespace {

int64_t Execute(Database &db, const std::string &sql, const Params &values, bool seam) {
  return OfStatement(sql, values, [&] { return ExecuteOnce(db, sql, values, seam); });
}

int64_t ExecuteOnce(Database &db, const std::string &sql, const Params &values, bool seam) {
  if (seam) Seam("statement", sql);
  StmtHandle stmt = db.NewStatement();
  std::vector<SQLLEN> indicators;
  db.Bind(stmt.get(), values, indicators);
  ++db.counters().statements;
  Sent(db, sql);
  SQLRETURN rc = Wait([&] {
    return SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())),
                         SQL_NTS);
  });
  SQLLEN changed = 0;
  // SQL_NO_DATA: an update or delete that touched no row (the first of
  // several writes sent together, whose results follow).
  if (rc != SQL_NO_DATA) {
    Check(rc, SQL_HANDLE_STMT, stmt.get());
    Check(SQLRowCount(stmt.get(), &changed), SQL_HANDLE_STMT, stmt.get());
  } else if (!db.isPostgreSQL()) {
    return 0;
  }
  // One statement has one result on these two engines (on others a
  // trigger's counts come as results of their own, and an error with
  // them): only a text of several is walked to its end.
  const bool one = (db.isPostgreSQL() || db.isSQLite()) && sql.find(';') == std::string::npos;
  while (!one) {
    SQLSMALLINT cols = 0;
    Check(SQLNumResultCols(stmt.get(), &cols), SQL_HANDLE_STMT, stmt.get());
    if (cols > 0) {
      while ((rc = Wait([&] { return SQLFetch(stmt.get()); })) != SQL_NO_DATA)
        Check(rc, SQL_HANDLE_STMT, stmt.get());
    }
    rc = Wait([&] { return SQLMoreResults(stmt.get()); });
    if (rc == SQL_NO_DATA) break;
    Check(rc, SQL_HANDLE_STMT, stmt.get());
  }
  db.NoteStatement(sql);
  return changed < 0 ? 0 : changed;
}

}  // namespace

}  // namespace medsettle
