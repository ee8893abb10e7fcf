// A recorder of what the program asks of the ODBC driver manager and of the
// card reader: every statement with its bound values and the rows and
// columns read from it, commits, catalogue look-ups, reader calls and file
// syncs and truncations, and a count of every driver call by function.
//
// How: recorder.cpp defines the ODBC functions that the query layer calls
// (SQLExecDirect, SQLBindParameter, SQLFetch, ...) and the reader functions
// of comm.h in the program itself. The linker binds the program's own calls
// (the statically linked library included) to these definitions, which note
// what they see and pass the call on to unixODBC or libcomm, found with
// dlsym(RTLD_NEXT). Drivers are not affected: they do not call the driver
// manager. Nothing is noted while no recording runs, except the call counts
// (one increment per call).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace perf {

// One value bound to a parameter marker, as it was when the statement ran.
struct BoundValue {
  SQLSMALLINT cType = 0, sqlType = 0;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  bool null = false;
  std::string text;  // SQL_C_CHAR
  int32_t integer = 0;  // SQL_C_SLONG
  double number = 0;    // SQL_C_DOUBLE
  // The value as SQL text ('x', 12, 1.5).
  std::string Literal() const;
  bool operator==(const BoundValue &o) const;
};

// A fetch (column 0), a column read with SQLGetData, with what it gave, or
// the move to the next result of a text of several queries (kNextResult).
inline constexpr SQLUSMALLINT kNextResult = 0xFFFF;
struct ReadOp {
  SQLUSMALLINT column = 0;
  SQLSMALLINT cType = 0;
  SQLLEN bufferLength = 0;
  SQLRETURN rc = 0;
  bool null = false;
  std::string value;
};

struct Step {
  // File: an fdatasync, fsync or ftruncate of the program's own (the card
  // write's journal); the drivers' and the reader's are not seen.
  enum class Kind { Statement, Catalogue, Commit, Rollback, Reader, File };
  Kind kind = Kind::Statement;
  // The SQL text; the table of a catalogue look-up; the reader function;
  // the file function.
  std::string text;
  std::vector<BoundValue> params;
  std::vector<ReadOp> reads;
  // Reader calls: the port, the time-out and the input texts (Down: request,
  // server address; its port and code as text).
  int32_t com = 0, timeout = 0;
  std::vector<std::string> args;
  int32_t rc = 0;  // the reader's result
  // One line: kind, text and values.
  std::string Describe() const;
};
using Recording = std::vector<Step>;

void StartRecording();
Recording StopRecording();
// The steps recorded so far by the running recording.
const Recording &Recorded();
bool IsRecording();

// The driver-manager functions that are counted.
enum class Call {
  AllocHandle, FreeHandle, SetStmtAttr, BindParameter, ExecDirect, NumResultCols, DescribeCol,
  ColAttribute, Fetch, GetData, MoreResults, EndTran, Columns, FreeStmt, RowCount, BindCol,
  Prepare, Execute, CloseCursor, DriverConnect, kCount
};
const char *CallName(Call c);
// Calls since the start of the program; subtract two snapshots.
struct CallCounts {
  uint64_t n[static_cast<int>(Call::kCount)] = {};
  double seconds[static_cast<int>(Call::kCount)] = {};  // MEDSETTLE_RECORDER_TIMES only
  uint64_t total() const;
  CallCounts operator-(const CallCounts &o) const;
  std::string Describe() const;  // "ExecDirect 35, Fetch 40, ..."
};
CallCounts Calls();

// The connect string of the program's latest SQLDriverConnect, as it was
// handed to the driver manager (the library's own, with the driver options
// it adds, when the library connected last).
std::string LastConnectString();

// The statements of a recording (catalogue look-ups, commits and reader
// calls left out), in order.
std::vector<std::string> StatementTexts(const Recording &r);

}  // namespace perf
