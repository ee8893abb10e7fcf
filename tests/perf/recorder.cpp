#include "recorder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "comm.h"

namespace perf {
namespace {

CallCounts g_calls;
bool g_recording = false;
Recording g_steps;
std::string g_connectString;

// Parameters bound to a statement, read when it runs.
struct PendingBind {
  SQLUSMALLINT number;
  SQLSMALLINT cType, sqlType;
  SQLULEN size;
  SQLSMALLINT digits;
  // Address of the caller's buffer, not a copy: ODBC reads bound buffers at execution, so the
  // caller may fill them after binding and must keep them alive until then. The same goes for
  // indicator.
  SQLPOINTER value;
  SQLLEN bufferLength;
  SQLLEN *indicator;
};
std::unordered_map<SQLHSTMT, std::vector<PendingBind>> g_binds;
// The step of the statement's open result.
std::unordered_map<SQLHSTMT, size_t> g_open;

inline void Count(Call c) { ++g_calls.n[static_cast<int>(c)]; }

// With MEDSETTLE_RECORDER_TIMES set, the time spent in each function too
// (two clock reads per call: a diagnostic, not for figures).
const bool g_timed = std::getenv("MEDSETTLE_RECORDER_TIMES") != nullptr;
// Adds the time from its construction to the end of the wrapper's scope, so the recorder's own
// noting is included. The wrappers create it after REAL, which keeps the one-time symbol lookup
// out of the figure.
struct Timer {
  Call c;
  std::chrono::steady_clock::time_point start;
  explicit Timer(Call call) : c(call) {
    if (g_timed) start = std::chrono::steady_clock::now();
  }
  ~Timer() {
    if (g_timed)
      g_calls.seconds[static_cast<int>(c)] +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

// Looks the name up behind this program in the search order; an ordinary lookup would find the
// wrapper itself and recurse without end. F is the function's pointer type, to which the untyped
// address is cast.
template <typename F>
F Real(const char *name) {
  void *f = dlsym(RTLD_NEXT, name);
  // The reader library is left out of the program when every reference to
  // it lands here (--as-needed): load it by its soname.
  if (f == nullptr) {
    static void *comm = dlopen("libcomm.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (comm != nullptr) f = dlsym(comm, name);
  }
  // Without the real function the wrapper has no result it could return, so the program ends here
  // with the missing name.
  if (f == nullptr) {
    std::fprintf(stderr, "recorder: %s not found after the program\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(f);
}
// Declares the local `real`. Being static, it is looked up on the wrapper's first call only, and
// decltype takes the signature from the header, so the two cannot drift apart.
#define REAL(name) static const auto real = Real<decltype(&name)>(#name)

// Copies a bound value out of the caller's buffers, which may be changed or gone once the
// statement has run. The indicator is checked first, because with SQL_NULL_DATA the value buffer
// means nothing and must not be read.
BoundValue Snapshot(const PendingBind &b) {
  BoundValue v;
  v.cType = b.cType;
  v.sqlType = b.sqlType;
  v.size = b.size;
  v.digits = b.digits;
  if (b.indicator && *b.indicator == SQL_NULL_DATA) {
    v.null = true;
    return v;
  }
  switch (b.cType) {
    case SQL_C_CHAR: {
      const char *p = static_cast<const char *>(b.value);
      // Without an indicator, or with SQL_NTS, the text ends at its NUL; otherwise the indicator
      // is its length in bytes and the text need not be terminated.
      size_t n = (b.indicator == nullptr || *b.indicator == SQL_NTS) ? std::strlen(p)
                                                                      : static_cast<size_t>(*b.indicator);
      v.text.assign(p, n);
      break;
    }
    case SQL_C_SLONG:
    case SQL_C_LONG:
      v.integer = *static_cast<const int32_t *>(b.value);
      break;
    case SQL_C_DOUBLE:
      v.number = *static_cast<const double *>(b.value);
      break;
    default:
      // A type not handled above is named rather than read, since the size and layout of its
      // buffer are not known here.
      v.text = "<c type " + std::to_string(b.cType) + ">";
  }
  return v;
}

// Gives the step that reads on this handle belong to. With no open step it gives a scratch one,
// emptied at each call, so callers can append without a check and nothing piles up. The reference
// holds only until the next step is added, as g_steps may then move its elements.
Step &OpenStep(SQLHSTMT stmt) {
  static Step none;
  auto it = g_open.find(stmt);
  if (!g_recording || it == g_open.end() || it->second >= g_steps.size()) return none = Step{};
  return g_steps[it->second];
}

void FileStep(const char *name) {
  if (!g_recording) return;
  Step s;
  s.kind = Step::Kind::File;
  s.text = name;
  g_steps.push_back(std::move(s));
}

void ReaderStep(const char *name, int32_t com, int32_t timeout, std::vector<std::string> args,
                int32_t rc) {
  if (!g_recording) return;
  Step s;
  s.kind = Step::Kind::Reader;
  s.text = name;
  s.com = com;
  s.timeout = timeout;
  s.args = std::move(args);
  s.rc = rc;
  g_steps.push_back(std::move(s));
}

}  // namespace

std::string BoundValue::Literal() const {
  if (null) return "NULL";
  char buf[64];
  switch (cType) {
    case SQL_C_CHAR: {
      std::string q = "'";
      // A quote inside the text is doubled as SQL requires: it's becomes 'it''s'.
      for (char c : text) q += c == '\'' ? std::string("''") : std::string(1, c);
      return q + "'";
    }
    case SQL_C_SLONG:
    case SQL_C_LONG:
      return std::to_string(integer);
    case SQL_C_DOUBLE:
      // Fifteen significant digits keep a decimal figure as it was written: 0.1 prints as 0.1,
      // where seventeen would give 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.15g", number);
      return buf;
    default:
      return text;
  }
}

// NaN differs from itself, so the last clause is what makes two NaN values equal; without it a
// recording holding one would not equal its own copy.
bool BoundValue::operator==(const BoundValue &o) const {
  return cType == o.cType && sqlType == o.sqlType && size == o.size && digits == o.digits &&
         null == o.null && text == o.text && integer == o.integer &&
         (number == o.number || (number != number && o.number != o.number));
}

std::string Step::Describe() const {
  switch (kind) {
    case Kind::Commit:
      return "commit";
    case Kind::Rollback:
      return "rollback";
    case Kind::Catalogue:
      return "catalogue " + text;
    case Kind::File:
      return "file " + text;
    case Kind::Reader: {
      std::string s = "reader " + text + "(";
      for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + ("\"" + args[i] + "\"");
      return s + ") = " + std::to_string(rc);
    }
    case Kind::Statement:
      break;
  }
  std::string s = text;
  if (!params.empty()) {
    s += "  <-";
    for (const BoundValue &v : params) s += " " + v.Literal();
  }
  int rows = 0, columns = 0;
  for (const ReadOp &r : reads) {
    if (r.column == 0 && SQL_SUCCEEDED(r.rc)) ++rows;
    if (r.column != 0 && r.column != kNextResult) ++columns;
  }
  if (!reads.empty()) s += "  [" + std::to_string(rows) + " rows, " + std::to_string(columns) + " reads]";
  return s;
}

// Starts from empty maps, so parameters bound before this call are unknown to the recording and
// must be bound again to appear in a step.
void StartRecording() {
  g_steps.clear();
  g_binds.clear();
  g_open.clear();
  g_recording = true;
}

// g_open is cleared along with the hand-over, because its indexes mean nothing once the steps have
// been moved out.
Recording StopRecording() {
  g_recording = false;
  g_open.clear();
  g_binds.clear();
  return std::move(g_steps);
}

bool IsRecording() { return g_recording; }

// Refers to the live vector: a reader may keep an index between calls, but not a pointer to a
// step, which the next step added can invalidate.
const Recording &Recorded() { return g_steps; }

const char *CallName(Call c) {
  static const char *const names[] = {
      "AllocHandle", "FreeHandle", "SetStmtAttr", "BindParameter", "ExecDirect", "NumResultCols",
      "DescribeCol", "ColAttribute", "Fetch", "GetData", "MoreResults", "EndTran", "Columns",
      "FreeStmt", "RowCount", "BindCol", "Prepare", "Execute", "CloseCursor", "DriverConnect"};
  static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(Call::kCount));
  return names[static_cast<int>(c)];
}

uint64_t CallCounts::total() const {
  uint64_t t = 0;
  for (uint64_t v : n) t += v;
  return t;
}

// The later snapshot goes on the left: the counts are unsigned, so 3 - 5 would wrap to a huge
// number.
CallCounts CallCounts::operator-(const CallCounts &o) const {
  CallCounts d;
  for (int i = 0; i < static_cast<int>(Call::kCount); ++i) {
    d.n[i] = n[i] - o.n[i];
    d.seconds[i] = seconds[i] - o.seconds[i];
  }
  return d;
}

std::string CallCounts::Describe() const {
  std::string s;
  for (int i = 0; i < static_cast<int>(Call::kCount); ++i) {
    if (n[i] == 0) continue;
    if (!s.empty()) s += ", ";
    s += std::string(CallName(static_cast<Call>(i))) + " " + std::to_string(n[i]);
    // Seconds are cut to whole microseconds: 0.0005 shows as "(500 us)". Without timing they stay
    // 0 and the bracket is left out.
    if (seconds[i] > 0) s += " (" + std::to_string(static_cast<long>(seconds[i] * 1e6)) + " us)";
  }
  return s;
}

CallCounts Calls() { return g_calls; }

std::string LastConnectString() { return g_connectString; }

std::vector<std::string> StatementTexts(const Recording &r) {
  std::vector<std::string> texts;
  for (const Step &s : r)
    if (s.kind == Step::Kind::Statement) texts.push_back(s.text);
  return texts;
}

}  // namespace perf

using perf::Call;
using perf::Count;
using perf::Timer;
using perf::g_binds;
using perf::g_open;
using perf::g_recording;
using perf::g_steps;
using perf::Real;
using perf::Step;
using perf::g_connectString;

// ---- the driver manager's functions, noted and passed on ----
extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output) {
  REAL(SQLAllocHandle);
  Count(Call::AllocHandle);
  Timer timer(Call::AllocHandle);
  return real(type, input, output);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  REAL(SQLFreeHandle);
  Count(Call::FreeHandle);
  Timer timer(Call::FreeHandle);
  // The entries go before the handle does, since a later allocation may return the same address
  // and would otherwise inherit old parameters and an old step.
  if (type == SQL_HANDLE_STMT && g_recording) {
    g_binds.erase(handle);
    g_open.erase(handle);
  }
  return real(type, handle);
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER length) {
  REAL(SQLSetStmtAttr);
  Count(Call::SetStmtAttr);
  Timer timer(Call::SetStmtAttr);
  return real(stmt, attribute, value, length);
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT inout,
                                   SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size,
                                   SQLSMALLINT digits, SQLPOINTER value, SQLLEN bufferLength,
                                   SQLLEN *indicator) {
  REAL(SQLBindParameter);
  Count(Call::BindParameter);
  Timer timer(Call::BindParameter);
  SQLRETURN rc = real(stmt, number, inout, cType, sqlType, size, digits, value, bufferLength, indicator);
  if (g_recording && SQL_SUCCEEDED(rc)) {
    auto &binds = g_binds[stmt];
    // One entry is kept per parameter number, as a new binding replaces the old one. Binding 1, 2
    // and then 1 again leaves the order 2, 1, which is why SQLExecDirect sorts.
    for (auto it = binds.begin(); it != binds.end(); ++it)
      if (it->number == number) {
        binds.erase(it);
        break;
      }
    binds.push_back({number, cType, sqlType, size, digits, value, bufferLength, indicator});
  }
  return rc;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR *in, SQLSMALLINT inLength,
                                   SQLCHAR *out, SQLSMALLINT outSize, SQLSMALLINT *outLength,
                                   SQLUSMALLINT completion) {
  REAL(SQLDriverConnect);
  Count(Call::DriverConnect);
  Timer timer(Call::DriverConnect);
  if (in != nullptr) {
    const char *t = reinterpret_cast<const char *>(in);
    g_connectString = inLength == SQL_NTS ? std::string(t) : std::string(t, static_cast<size_t>(inLength));
  }
  return real(dbc, window, in, inLength, out, outSize, outLength, completion);
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR *text, SQLINTEGER length) {
  REAL(SQLExecDirect);
  Count(Call::ExecDirect);
  Timer timer(Call::ExecDirect);
  // Noted before the call is passed on, so a statement that fails is recorded too; its return code
  // is not kept.
  if (g_recording) {
    Step s;
    s.kind = Step::Kind::Statement;
    const char *t = reinterpret_cast<const char *>(text);
    s.text = length == SQL_NTS ? std::string(t) : std::string(t, static_cast<size_t>(length));
    auto it = g_binds.find(stmt);
    if (it != g_binds.end()) {
      // A copy is sorted, and the bindings stay in g_binds: in ODBC they outlast an execution, so
      // the next run on this handle uses them again.
      std::vector<perf::PendingBind> binds = it->second;
      std::sort(binds.begin(), binds.end(),
                [](const perf::PendingBind &a, const perf::PendingBind &b) { return a.number < b.number; });
      for (const perf::PendingBind &b : binds) s.params.push_back(perf::Snapshot(b));
    }
    // The size before the append is the new step's index. An earlier step of the same handle is
    // replaced here, so later reads go to this statement.
    g_open[stmt] = g_steps.size();
    g_steps.push_back(std::move(s));
  }
  return real(stmt, text, length);
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT *count) {
  REAL(SQLNumResultCols);
  Count(Call::NumResultCols);
  Timer timer(Call::NumResultCols);
  return real(stmt, count);
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR *name, SQLSMALLINT size,
                                 SQLSMALLINT *nameLength, SQLSMALLINT *type, SQLULEN *columnSize,
                                 SQLSMALLINT *digits, SQLSMALLINT *nullable) {
  REAL(SQLDescribeCol);
  Count(Call::DescribeCol);
  Timer timer(Call::DescribeCol);
  return real(stmt, column, name, size, nameLength, type, columnSize, digits, nullable);
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                  SQLPOINTER character, SQLSMALLINT size, SQLSMALLINT *length,
                                  SQLLEN *numeric) {
  REAL(SQLColAttribute);
  Count(Call::ColAttribute);
  Timer timer(Call::ColAttribute);
  return real(stmt, column, field, character, size, length, numeric);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
  REAL(SQLFetch);
  Count(Call::Fetch);
  Timer timer(Call::Fetch);
  SQLRETURN rc = real(stmt);
  if (g_recording) {
    perf::ReadOp op;
    // The column is left at 0, which marks the entry as a fetch; the closing SQL_NO_DATA is noted
    // as well.
    op.rc = rc;
    perf::OpenStep(stmt).reads.push_back(op);
  }
  return rc;
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                             SQLLEN bufferLength, SQLLEN *indicator) {
  REAL(SQLGetData);
  Count(Call::GetData);
  Timer timer(Call::GetData);
  SQLRETURN rc = real(stmt, column, cType, value, bufferLength, indicator);
  if (g_recording) {
    perf::ReadOp op;
    op.column = column;
    op.cType = cType;
    op.bufferLength = bufferLength;
    op.rc = rc;
    if (SQL_SUCCEEDED(rc) && indicator) {
      if (*indicator == SQL_NULL_DATA) {
        op.null = true;
      } else if (cType == SQL_C_CHAR && bufferLength > 0) {
        // The indicator is not used as the length, because for a truncated value it gives the full
        // one. Ten characters read into a 5-byte buffer give an indicator of 10 but only 4
        // characters and a NUL, and strnlen finds 4.
        op.value.assign(static_cast<const char *>(value),
                        strnlen(static_cast<const char *>(value), static_cast<size_t>(bufferLength)));
      }
    }
    perf::OpenStep(stmt).reads.push_back(op);
  }
  return rc;
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) {
  REAL(SQLMoreResults);
  Count(Call::MoreResults);
  Timer timer(Call::MoreResults);
  SQLRETURN rc = real(stmt);
  // Only a next result is the library's to have: the end of the results
  // comes after every statement.
  if (g_recording && rc != SQL_NO_DATA) {
    perf::ReadOp op;
    op.column = perf::kNextResult;
    op.rc = rc;
    // All results of one text stay in the one step, and this entry is what separates their rows.
    // An error is noted here too.
    perf::OpenStep(stmt).reads.push_back(op);
  }
  return rc;
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  REAL(SQLEndTran);
  Count(Call::EndTran);
  Timer timer(Call::EndTran);
  if (g_recording) {
    Step s;
    // Noted before the outcome is known, so a commit that fails still counts as a step.
    s.kind = completion == SQL_COMMIT ? Step::Kind::Commit : Step::Kind::Rollback;
    g_steps.push_back(std::move(s));
  }
  return real(type, handle, completion);
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength, SQLCHAR *schema,
                             SQLSMALLINT schemaLength, SQLCHAR *table, SQLSMALLINT tableLength,
                             SQLCHAR *column, SQLSMALLINT columnLength) {
  REAL(SQLColumns);
  Count(Call::Columns);
  Timer timer(Call::Columns);
  if (g_recording) {
    Step s;
    s.kind = Step::Kind::Catalogue;
    if (table) {
      const char *t = reinterpret_cast<const char *>(table);
      s.text = tableLength == SQL_NTS ? std::string(t) : std::string(t, static_cast<size_t>(tableLength));
    }
    // The look-up becomes the handle's open step, so the fetches of its column list are not added
    // to an earlier statement.
    g_open[stmt] = g_steps.size();
    g_steps.push_back(std::move(s));
  }
  return real(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength, column, columnLength);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  REAL(SQLFreeStmt);
  Count(Call::FreeStmt);
  Timer timer(Call::FreeStmt);
  // The two options are kept apart: closing the cursor ends the open result but leaves the
  // bindings for another run, while resetting the parameters does the reverse.
  if (g_recording && option == SQL_RESET_PARAMS) g_binds.erase(stmt);
  if (g_recording && option == SQL_CLOSE) g_open.erase(stmt);
  return real(stmt, option);
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN *count) {
  REAL(SQLRowCount);
  Count(Call::RowCount);
  Timer timer(Call::RowCount);
  return real(stmt, count);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER value,
                             SQLLEN size, SQLLEN *indicator) {
  REAL(SQLBindCol);
  Count(Call::BindCol);
  Timer timer(Call::BindCol);
  return real(stmt, column, type, value, size, indicator);
}

// Preparing, and SQLExecute below, are counted but make no step: the statements of a recording are
// those sent through SQLExecDirect.
SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR *text, SQLINTEGER length) {
  REAL(SQLPrepare);
  Count(Call::Prepare);
  Timer timer(Call::Prepare);
  return real(stmt, text, length);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
  REAL(SQLExecute);
  Count(Call::Execute);
  Timer timer(Call::Execute);
  return real(stmt);
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
  REAL(SQLCloseCursor);
  Count(Call::CloseCursor);
  Timer timer(Call::CloseCursor);
  if (g_recording) g_open.erase(stmt);
  return real(stmt);
}

// ---- the program's own file work that reaches the disk ----

int fdatasync(int fd) {
  REAL(fdatasync);
  const int rc = real(fd);
  perf::FileStep("fdatasync");
  return rc;
}

int fsync(int fd) {
  REAL(fsync);
  const int rc = real(fd);
  perf::FileStep("fsync");
  return rc;
}

int ftruncate(int fd, off_t length) {
  REAL(ftruncate);
  const int rc = real(fd, length);
  perf::FileStep("ftruncate");
  return rc;
}

// ---- the card reader's functions ----

int32_t GetNew(int32_t com, char *status, char *card_no, char *card_data, int32_t timeout) {
  REAL(GetNew);
  // The reader is called first because its result is part of the step. The wrappers below do the
  // same, so a reader step stands after whatever was noted before the call returned.
  int32_t rc = real(com, status, card_no, card_data, timeout);
  perf::ReaderStep("GetNew", com, timeout, {}, rc);
  return rc;
}

int32_t Down(int32_t com, const char *request, const char *server_ip, int32_t port, int32_t code,
             char *status, char *result1, char *result2, char *result3, char *result4, char *result5,
             int32_t timeout) {
  REAL(Down);
  int32_t rc = real(com, request, server_ip, port, code, status, result1, result2, result3, result4,
                    result5, timeout);
  perf::ReaderStep("Down", com, timeout,
                   {request ? request : "", server_ip ? server_ip : "", std::to_string(port),
                    std::to_string(code)},
                   rc);
  return rc;
}

int32_t EraseInfo(int32_t com, const char *request, char *status, int32_t timeout) {
  REAL(EraseInfo);
  int32_t rc = real(com, request, status, timeout);
  perf::ReaderStep("EraseInfo", com, timeout, {request ? request : ""}, rc);
  return rc;
}

int32_t Purchase(int32_t com, const char *record, const char *amount, char *result1, char *result2,
                 char *result3, int32_t timeout) {
  REAL(Purchase);
  int32_t rc = real(com, record, amount, result1, result2, result3, timeout);
  perf::ReaderStep("Purchase", com, timeout, {record ? record : "", amount ? amount : ""}, rc);
  return rc;
}

int32_t Mod(int32_t com, const char *update, char *status, int32_t timeout) {
  REAL(Mod);
  int32_t rc = real(com, update, status, timeout);
  perf::ReaderStep("Mod", com, timeout, {update ? update : ""}, rc);
  return rc;
}

}  // extern "C"
