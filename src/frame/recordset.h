// CRecordsetEx: the library's recordset. Runs SQL text exactly as given with
// bound values, walks forward only, and hands every value out as text.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "odbc.h"

namespace medsettle {

struct Query;

class CRecordsetEx {
 public:
  explicit CRecordsetEx(Database &db) : db_(db) {}
  ~CRecordsetEx() { Close(); }
  CRecordsetEx(const CRecordsetEx &) = delete;
  CRecordsetEx &operator=(const CRecordsetEx &) = delete;

  // Runs the query and makes its first row current. False only when the
  // connection is not open. Throws DbError (the recordset is closed first).
  bool OpenSql(const std::string &sql, const Params &values = {});
  // The next result of a text of several queries (QueryBatch), its first
  // row current; false when there is none.
  bool NextResult();
  // True when there is no current row. After a text without result columns
  // it is true as well: there is nothing to read.
  bool IsEOF() const { return eof_; }
  void MoveNext();
  void Close();
  bool IsOpen() const { return static_cast<bool>(stmt_); }

  // Column `index` (from 0) of the current row into `text`. A column
  // outside the result or a read at the end of data is a database error
  // (code 1026) naming the statement.
  void ReadColumnText(int16_t index, std::string &text);
  // The statement the current result came from, for the error that names
  // it.
  const std::string &statementText() const;
  const Params &statementValues() const;

  int16_t columnCount() const { return columnCount_; }
  // The description of a column of the open result. Throws DbError when
  // the driver cannot describe the result.
  const ColumnInfo &column(int16_t index) const {
    Describe();
    if (!columns_ || index < 0 || static_cast<size_t>(index) >= columns_->size())
      throw std::out_of_range("no such column in the result");
    return (*columns_)[static_cast<size_t>(index)];
  }

 private:
  friend class QueryBatch;
  // `attach`: a database error names the statement (else the caller names it).
  bool Open(std::string sql, Params values, bool seam, bool attach = true);
  // The current result is that of this query of a batch, which outlives it.
  void Attribute(const Query &query) { of_ = &query; }
  void ReadColumn(int16_t index, std::string &text);
  void TakeResult();
  void Describe() const;
  void Fetch();

  Database &db_;
  StmtHandle stmt_;
  std::string sql_;  // the text sent, and its values
  Params values_;
  const Query *of_ = nullptr;  // the query of a batch the result is of
  std::vector<SQLLEN> indicators_;
  // Described on first use: a result whose values are never read (an
  // existence check) costs no description at all; a text described before
  // on the connection is not asked of the driver again.
  mutable ColumnInfos columns_;
  int16_t columnCount_ = -1;
  bool eof_ = true;
};

// Queries an export reads one after the other, sent in one message where
// the driver takes several (PostgreSQL: one round trip for all of them),
// elsewhere each run when it is reached. The caller sees what it saw when
// it ran them one by one: a query's result, or its refusal, comes when the
// caller reaches it; a query never reached cost nothing but its part of the
// one message. A refused message is run query by query: a query refused
// alike is refused as it would have been alone; one refused otherwise (the
// link went) gives the message's refusal.
struct Query {
  std::string sql;
  Params values;
};

class QueryBatch {
 public:
  // One query of the batch, named where its result is taken.
  class Handle {
   public:
    Handle() = default;

   private:
    friend class QueryBatch;
    explicit Handle(size_t index) : index_(index) {}
    size_t index_ = static_cast<size_t>(-1);
  };

  explicit QueryBatch(Database &db) : db_(db), rs_(db) {}
  QueryBatch(const QueryBatch &) = delete;
  QueryBatch &operator=(const QueryBatch &) = delete;

  // A query more, before any result is taken.
  Handle Add(Query query);
  // The result of `query`, its first row current; the batch keeps it (not
  // to be closed). The queries added before it and not taken are passed
  // over: where they have not run, they never do. Results are taken in the
  // order added, each once (else a ProgrammingError). Throws DbError.
  CRecordsetEx &Take(Handle query);
  // Done with: the current result is closed (before the export writes and
  // commits), and no query left runs.
  void Close();

  // Writes and their commit, run now, before any of the queries (a card
  // write's rows, then the card read back): on PostgreSQL in one message
  // with the queries after the commit, which the server runs only once the
  // commit has gone through; elsewhere as ExecuteAndCommit, the queries then
  // run when reached. The driver gives no result of a refused message, so
  // whether its commit landed is asked of `landed` (the writes' own rows,
  // read on the connection): landed, the queries are run when reached as
  // an unsent batch's; not, the writes are run one by one and committed
  // apart as in ExecuteAndCommit's refused message. A lost answer is the
  // commit's, in doubt, as there. Throws DbError.
  void ExecuteAndCommitFirst(const std::vector<Query> &writes, const std::function<bool()> &landed);

 private:
  CRecordsetEx &Next();
  void Skip();
  bool Together() const;
  Database &db_;
  std::vector<Query> queries_;
  size_t next_ = 0;
  CRecordsetEx rs_;
  bool sent_ = false;  // all of them went in one message; the results follow
  bool atResult_ = false;  // the next query's result is current already
  std::exception_ptr refused_;
  std::string refusedState_, refusedText_;
};

// Writes an export makes one after the other in one transaction, sent in
// one message where the driver takes several (PostgreSQL), else one by
// one. A refused message is undone as a whole and the writes are run one
// by one: the one refused alike is refused as it was alone, with its own
// statement; refused otherwise (the link went), the message's refusal
// stands. A refusal undoes the writes before it on PostgreSQL, which the
// callers roll back all the same.
void ExecuteTogether(Database &db, const std::vector<Query> &writes);
// The same, then committed (CommitWork): on PostgreSQL the commit goes in
// the writes' message, one round trip for all. The commit seam comes after
// the writes' as it would alone; a lost answer is the commit's lost answer
// (the writes made, the commit sent and in doubt). A refused message runs
// the writes one by one as above and commits apart. A refusal that names
// no statement (the commit's) names the last write, as written.
void ExecuteAndCommit(Database &db, const std::vector<Query> &writes);
// The same as the last step of an export that then returns success
// (CommitLastWork).
void ExecuteAndCommitLast(Database &db, const std::vector<Query> &writes);

// Column `index` of the current row, trailing white space removed; NULL is
// an empty text.
std::string ColumnText(CRecordsetEx &rs, int index);
// The same by the column's name (any case), for a result whose columns the
// statement does not list; a name not in the result is a database error
// (code 1026).
std::string ColumnText(CRecordsetEx &rs, std::string_view name);

// The listed columns (until the first negative number) joined without
// separators, NUMERIC, DECIMAL, REAL and DOUBLE columns as scaled whole
// numbers: the value times 10^(L-P+1), L the text's length and P the position
// of its '.' (-1 without one), printed with "%.0f".
std::string JoinColumnTexts(CRecordsetEx &rs, const int *columns);
std::string JoinColumnTexts(CRecordsetEx &rs, std::initializer_list<int> columns);
// One column's text as JoinColumnTexts joins it, from its text and SQL type.
std::string JoinedColumnText(const std::string &text, SQLSMALLINT sqlType);

// Runs one statement and discards whatever it returns.
void ExecuteStatement(Database &db, const std::string &sql, const Params &values = {});
// The same, giving the number of rows the statement inserted, changed or
// deleted.
int64_t ExecuteCountingRows(Database &db, const std::string &sql, const Params &values = {});

}  // namespace medsettle
