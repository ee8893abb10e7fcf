// CRecordsetEx: the library's recordset. Runs SQL text exactly as given with
// bound values, walks forward only, and hands every value out as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "odbc.h"

namespace medsettle {

struct ColumnInfo {
  std::string name;
  SQLSMALLINT sqlType = 0;
  SQLULEN precision = 0;
  SQLSMALLINT scale = 0;
  // Set where the declared scale of the column is restored (see recordset.cpp).
  bool restoreScale = false;
};

class CRecordsetEx {
 public:
  explicit CRecordsetEx(Database &db) : db_(db) {}
  ~CRecordsetEx() { Close(); }
  CRecordsetEx(const CRecordsetEx &) = delete;
  CRecordsetEx &operator=(const CRecordsetEx &) = delete;

  // Runs the query and makes its first row current. False only when the
  // connection is not open. Throws DbError (the recordset is closed first).
  bool OpenSql(const std::string &sql, const Params &values = {});
  // True when there is no current row. After a text without result columns
  // it is true as well: there is nothing to read.
  bool IsEOF() const { return eof_; }
  void MoveNext();
  void Close();
  bool IsOpen() const { return static_cast<bool>(stmt_); }

  // Column `index` (from 0) of the current row into `text`.
  void ReadColumnText(int16_t index, std::string &text);

  int16_t columnCount() const { return columnCount_; }
  // The description of a column of the open result. Throws DbError when
  // the driver cannot describe the result.
  const ColumnInfo &column(int16_t index) const {
    Describe();
    return columns_.at(index);
  }

 private:
  void Describe() const;
  void Fetch();

  Database &db_;
  StmtHandle stmt_;
  std::vector<SQLLEN> indicators_;
  // Described once per result, on first use: a result whose values are
  // never read (an existence check) costs no description at all.
  mutable std::vector<ColumnInfo> columns_;
  mutable bool described_ = false;
  int16_t columnCount_ = -1;
  bool eof_ = true;
};

// Column `index` of the current row, trailing white space removed; NULL is
// an empty text.
std::string ColumnText(CRecordsetEx &rs, int index);
// The same by the column's name (any case), for a result whose columns the
// statement does not list; a name not in the result is a ProgrammingError.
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
