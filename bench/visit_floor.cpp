/*
 * Turns two recordings of one visit into a script and replays it through raw ODBC and the card
 * reader. Record captures a take; MakeScript compares two takes step by step and gives each bound
 * value a source that tells how to refill it; CheckRecording holds a further take against the
 * result. Floor::Run then walks the steps in order, which matters because a statement's parameters
 * may come from texts that an earlier step left in read_. The script is working storage as well as
 * input: the driver is bound to buffers inside it.
 */
#include "visit_floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "comm.h"
#include "frame/datetime.h"
#include "frame/odbc.h"

namespace bench {
namespace {

using perf::BoundValue;
using perf::ReadOp;
using perf::Recording;
using perf::Step;

bool IsRowCode(const BoundValue &v) {
  // The cheap tests come first; after them the text must be digits or capital A to F throughout,
  // so "0A1B2C3D" passes and "0a1b2c3d" does not.
  if (v.cType != SQL_C_CHAR || v.text.size() != 8) return false;
  for (char c : v.text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// "yyyy-mm-dd hh:mm:ss", local time, within the seconds [from, to] (one
// either side: the text is taken from a clock of its own).
bool IsClock(const BoundValue &v, std::time_t from, std::time_t to) {
  if (v.cType != SQL_C_CHAR || v.null || v.text.size() != 19) return false;
  for (size_t i = 0; i < 19; ++i) {
    const char c = v.text[i];
    const bool digit = c >= '0' && c <= '9';
    // Dashes belong at 4 and 7, the space at 10, colons at 13 and 16, and digits everywhere else.
    // Field ranges are not tested here; the comparison with the window below decides.
    if (i == 4 || i == 7 ? c != '-' : i == 10 ? c != ' ' : i == 13 || i == 16 ? c != ':' : !digit) return false;
  }
  std::tm t{};
  if (std::sscanf(v.text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                  &t.tm_min, &t.tm_sec) != 6)
    return false;
  // tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  // -1 lets mktime work out whether summer time applies; a fixed 0 would put a summer stamp an
  // hour off and outside the window.
  t.tm_isdst = -1;
  const std::time_t at = std::mktime(&t);
  return at != static_cast<std::time_t>(-1) && at >= from - 1 && at <= to + 1;
}

// Ends every comparison that fails. The step number counts from 0, while value and read numbers in
// the messages count from 1.
[[noreturn]] void Differ(size_t step, const Step &s, const std::string &what) {
  throw std::runtime_error("step " + std::to_string(step) + " (" + s.Describe().substr(0, 160) + "): " + what);
}

// Whether a bound value is the value that a read gave.
bool Matches(const BoundValue &v, const ReadOp &r) {
  // Column 0 is a row fetch and kNextResult a move to the next result set, so neither carries a
  // value; a NULL or failed read has none to match either.
  if (r.column == 0 || r.column == perf::kNextResult || r.null || !SQL_SUCCEEDED(r.rc)) return false;
  switch (v.cType) {
    case SQL_C_CHAR:
      return v.text == r.value;
    case SQL_C_SLONG:
    case SQL_C_LONG:
      // An empty text would parse as 0 and so pass for a bound 0, hence the test before the
      // conversion.
      return !r.value.empty() && std::strtol(r.value.c_str(), nullptr, 10) == v.integer;
    case SQL_C_DOUBLE:
      return !r.value.empty() && std::strtod(r.value.c_str(), nullptr) == v.number;
    default:
      return false;
  }
}

// The same driver work: kinds, texts, value types and reads.
void SameShape(size_t i, const Step &a, const Step &b) {
  // Checked in this order so that the indexing further down is in range: equal counts are
  // established before the elements are compared. MakeScript, FindReadBack and CheckRecording rely
  // on the same guarantee for steps that have passed.
  if (a.kind != b.kind || a.text != b.text) Differ(i, a, "is not " + b.Describe().substr(0, 160));
  if (a.params.size() != b.params.size()) Differ(i, a, "has another number of bound values");
  for (size_t j = 0; j < a.params.size(); ++j) {
    const BoundValue &x = a.params[j], &y = b.params[j];
    // A character value's size may differ, since the two texts may differ in length; for other
    // types it is part of the shape.
    if (x.cType != y.cType || x.sqlType != y.sqlType || x.digits != y.digits ||
        (x.cType != SQL_C_CHAR && x.size != y.size))
      Differ(i, a, "value " + std::to_string(j + 1) + " is bound as another type");
  }
  if (a.reads.size() != b.reads.size()) Differ(i, a, "reads another number of rows or columns");
  for (size_t k = 0; k < a.reads.size(); ++k) {
    const ReadOp &x = a.reads[k], &y = b.reads[k];
    // Only success against failure counts, so SQL_SUCCESS and SQL_SUCCESS_WITH_INFO agree, while a
    // fetch that ends in SQL_NO_DATA on one side alone is a difference.
    if (x.column != y.column || x.cType != y.cType || x.bufferLength != y.bufferLength ||
        SQL_SUCCEEDED(x.rc) != SQL_SUCCEEDED(y.rc))
      Differ(i, a, "read " + std::to_string(k + 1) + " differs");
  }
  if (a.args != b.args) Differ(i, a, "reader arguments differ");
  // Return codes are compared for reader calls only, because the floor later demands the recorded
  // one.
  if (a.kind == Step::Kind::Reader && a.rc != b.rc) Differ(i, a, "reader result differs");
}

// The latest read before step i whose values explain x (in a) and y (in b).
bool FindReadBack(const Recording &a, const Recording &b, size_t i, const BoundValue &x, const BoundValue &y,
                  size_t &step, size_t &read) {
  // Counts down from i - 1 to 0, so a step never explains its own parameters, and step 0 finds
  // nothing.
  for (size_t k = i; k-- > 0;) {
    for (size_t m = a[k].reads.size(); m-- > 0;) {
      // Both takes must agree on the same position: if x is 41 and y is 42, read m of step k must
      // have given 41 in a and 42 in b. One match alone could be chance.
      if (Matches(x, a[k].reads[m]) && Matches(y, b[k].reads[m])) {
        step = k;
        read = m;
        return true;
      }
    }
  }
  return false;
}

std::string Diagnostics(SQLSMALLINT type, SQLHANDLE h) {
  return medsettle::DiagnosticsError(SQL_ERROR, type, h).message();
}

}  // namespace

Take Record(const std::string &jzh, const std::function<void()> &run) {
  Take t;
  t.jzh = jzh;
  // Taken before recording starts, as the end is taken after it stops, so that stamps made during
  // the run fall between the two for IsClock.
  t.from = std::time(nullptr);
  perf::StartRecording();
  try {
    run();
  } catch (...) {
    // Switches the recorder off before passing the failure on, so that later work is not recorded
    // by accident; the partial steps are dropped.
    perf::StopRecording();
    throw;
  }
  t.steps = perf::StopRecording();
  t.to = std::time(nullptr);
  return t;
}

Script MakeScript(const Take &ta, const Take &tb) {
  const Recording &a = ta.steps, &b = tb.steps;
  if (a.size() != b.size())
    throw std::runtime_error("the two recordings differ in length: " + std::to_string(a.size()) + " and " +
                             std::to_string(b.size()) + " steps");
  Script s;
  for (size_t i = 0; i < a.size(); ++i) {
    // Must come before the parameter loop, which indexes both takes by a's count.
    SameShape(i, a[i], b[i]);
    ScriptStep step;
    step.kind = a[i].kind;
    step.text = a[i].text;
    step.reads = a[i].reads;
    step.com = a[i].com;
    step.timeout = a[i].timeout;
    step.rc = a[i].rc;
    step.args = a[i].args;
    for (size_t j = 0; j < a[i].params.size(); ++j) {
      const BoundValue &x = a[i].params[j], &y = b[i].params[j];
      ScriptValue v;
      v.value = x;
      // The clock first: two recordings within one second agree on it, a
      // third need not.
      if (IsClock(x, ta.from, ta.to) && IsClock(y, tb.from, tb.to)) {
        v.source = ScriptValue::Source::Clock;
      } else if (x == y) {
        v.source = ScriptValue::Source::Recorded;
      } else if (x.cType == SQL_C_CHAR && x.text == ta.jzh && y.text == tb.jzh) {
        // Each text must be its own take's visit number, which also ties x to a and y to b.
        v.source = ScriptValue::Source::VisitNumber;
      } else if (FindReadBack(a, b, i, x, y, v.step, v.read)) {
        // Fills v.step and v.read only on success; otherwise they stay 0 and the next case is
        // tried.
        v.source = ScriptValue::Source::ReadBack;
      } else if (IsRowCode(x) && IsRowCode(y)) {
        // Tried late because it tests form alone: an eight-digit number read back from the
        // database would also pass, and has to be caught above to be refilled.
        v.source = ScriptValue::Source::RowCode;
      } else {
        Differ(i, a[i], "value " + std::to_string(j + 1) + " (" + x.Literal() + ", then " + y.Literal() +
                            ") is neither the visit number, a value read back nor the clock");
      }
      // The starting text to bind. Statement replaces it for a visit number, a clock or a
      // character value read back; recorded values and row codes go out from here unchanged.
      v.buffer = x.text;
      step.params.push_back(std::move(v));
    }
    switch (step.kind) {
      case Step::Kind::Statement:
        ++s.statements;
        break;
      case Step::Kind::Commit:
      case Step::Kind::Rollback:
        // Rollbacks are counted with the commits, as both end a transaction with one driver call.
        ++s.commits;
        break;
      case Step::Kind::Reader:
        ++s.readerCalls;
        break;
      case Step::Kind::File:
        ++s.files;
        break;
      case Step::Kind::Catalogue:
        throw std::runtime_error("a catalogue look-up in a steady-state visit: record after a warm-up visit");
    }
    s.steps.push_back(std::move(step));
  }
  return s;
}

Script StartUpScript(const Take &connect) {
  Take t = connect;
  t.steps.clear();
  // MakeScript throws on a catalogue step, so these are dropped first. Positions then refer to the
  // filtered list, the one that is replayed.
  for (const Step &s : connect.steps)
    if (s.kind != Step::Kind::Catalogue) t.steps.push_back(s);
  // Compared with itself, the take has no differences to explain: values become clock stamps or
  // recorded ones.
  return MakeScript(t, t);
}

void CheckRecording(const Script &script, const Take &take) {
  const Recording &r = take.steps;
  if (r.size() != script.steps.size())
    throw std::runtime_error("the recording has " + std::to_string(r.size()) + " steps, the script " +
                             std::to_string(script.steps.size()));
  for (size_t i = 0; i < r.size(); ++i) {
    const ScriptStep &s = script.steps[i];
    // The script step is turned back into a recorded one so that SameShape can serve here too.
    // Only the fields it looks at are filled.
    Step expected;
    expected.kind = s.kind;
    expected.text = s.text;
    expected.reads = s.reads;
    expected.args = s.args;
    expected.rc = s.rc;
    for (const ScriptValue &v : s.params) expected.params.push_back(v.value);
    SameShape(i, r[i], expected);
    for (size_t j = 0; j < s.params.size(); ++j) {
      const ScriptValue &v = s.params[j];
      const BoundValue &got = r[i].params[j];
      bool ok = false;
      switch (v.source) {
        case ScriptValue::Source::Recorded:
          ok = got == v.value;
          break;
        case ScriptValue::Source::VisitNumber:
          ok = got.text == take.jzh;
          break;
        case ScriptValue::Source::ReadBack:
          // Compared with what this take itself read, not with the script's value, which belongs
          // to another visit. The step is an earlier one whose shape has already been checked, so
          // the index holds.
          ok = Matches(got, r[v.step].reads[v.read]);
          break;
        case ScriptValue::Source::RowCode:
          ok = IsRowCode(got);
          break;
        case ScriptValue::Source::Clock:
          ok = IsClock(got, take.from, take.to);
          break;
      }
      if (!ok) Differ(i, r[i], "value " + std::to_string(j + 1) + " is " + got.Literal() + ", not the script's");
    }
  }
}

Floor::Floor(const std::string &connectString, Script &startUp) {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
    throw std::runtime_error("floor: no ODBC environment");
  // ODBC wants the version declared before a connection handle is allocated from the environment.
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_)))
    throw std::runtime_error("floor: no ODBC connection handle");
  SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(connectString.c_str())),
                                  SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) throw std::runtime_error("floor: cannot connect: " + Diagnostics(SQL_HANDLE_DBC, dbc_));
  // Runs before auto-commit is switched off, so no start-up statement is left in an open
  // transaction. The visit number is empty, as these statements belong to no visit.
  Run(startUp, "");
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
}

// The library's own file work that reaches the disk, on a file of the
// floor's own: a record as long as a journal's appended and synced, or the
// file emptied.
void Floor::File(const ScriptStep &step) {
  // Opened at the first file step and kept for later runs. With O_APPEND a write after the file is
  // emptied starts at its new end, not at the old offset.
  if (file_ < 0) file_ = open("floor.journal", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file_ < 0) throw std::runtime_error("floor: cannot open floor.journal in the current directory");
  static const std::string record = std::string(600, 'F') + "\n";
  bool ok = true;
  if (step.text == "ftruncate") {
    ok = ftruncate(file_, 0) == 0;
  } else {
    // A short write counts as failure and skips the sync. The record is 601 bytes, 600 letters and
    // a newline.
    ok = write(file_, record.data(), record.size()) == static_cast<ssize_t>(record.size()) &&
         (step.text == "fsync" ? fsync(file_) : fdatasync(file_)) == 0;
  }
  if (!ok) throw std::runtime_error("floor: cannot " + step.text + " floor.journal");
}

Floor::~Floor() {
  if (file_ >= 0) close(file_);
  // Handles go in reverse order of their making: statement, connection, environment.
  if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  if (dbc_ != SQL_NULL_HDBC) {
    // A connection with a transaction still open refuses to disconnect, so unfinished work is
    // rolled back first.
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }
  if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void Floor::Run(Script &script, const std::string &jzh) {
  jzh_ = jzh;
  readerSeconds_ = 0;
  // Statement stores its reads under its step's index, so the outer vector needs its full length
  // before the first step.
  read_.resize(script.steps.size());
  for (size_t i = 0; i < script.steps.size(); ++i) {
    ScriptStep &step = script.steps[i];
    switch (step.kind) {
      case Step::Kind::Statement:
        Statement(step, i);
        break;
      case Step::Kind::Commit:
      case Step::Kind::Rollback:
        if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_,
                                      step.kind == Step::Kind::Commit ? SQL_COMMIT : SQL_ROLLBACK)))
          throw std::runtime_error("floor: commit refused: " + Diagnostics(SQL_HANDLE_DBC, dbc_));
        break;
      case Step::Kind::Reader:
        Reader(step);
        break;
      case Step::Kind::File:
        File(step);
        break;
      case Step::Kind::Catalogue:
        break;
    }
  }
}

// One statement handle serves every statement: closed and unbound after
// each, the fewest driver calls a statement can take.
void Floor::Statement(ScriptStep &step, size_t index) {
  if (stmt_ == SQL_NULL_HSTMT && !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_)))
    throw std::runtime_error("floor: no statement handle");
  SQLHSTMT h = stmt_;
  // Cleans up on a throw as well as on return. Closing the cursor frees the handle for the next
  // text, and resetting the parameters drops the driver's pointers into the script.
  struct Done {
    SQLHSTMT h;
    ~Done() {
      SQLFreeStmt(h, SQL_CLOSE);
      SQLFreeStmt(h, SQL_RESET_PARAMS);
    }
  } done{h};
  for (size_t j = 0; j < step.params.size(); ++j) {
    ScriptValue &v = step.params[j];
    const BoundValue &b = v.value;
    SQLPOINTER data = nullptr;
    SQLLEN length = 0;
    SQLULEN size = b.size;
    int32_t integer = b.integer;
    double number = b.number;
    if (v.source == ScriptValue::Source::VisitNumber) {
      v.buffer = jzh_;
    } else if (v.source == ScriptValue::Source::Clock) {
      v.buffer = medsettle::LocalTimeText();
    } else if (v.source == ScriptValue::Source::ReadBack) {
      // Filled earlier in this run, since a value read back refers to an earlier step. Both
      // numeric forms are parsed here, and the switch below uses the one that fits the type.
      const std::string &text = read_[v.step][v.read];
      if (b.cType == SQL_C_CHAR) v.buffer = text;
      integer = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
      number = std::strtod(text.c_str(), nullptr);
    }
    switch (b.cType) {
      case SQL_C_CHAR:
        // The driver reads bound storage only at SQLExecDirect, after this loop, so the pointer
        // must lead into the script and not to a local.
        data = v.buffer.data();
        length = static_cast<SQLLEN>(v.buffer.size());
        v.indicator = length;
        // These texts can differ in length from the recorded one, so the size follows the text:
        // "1234" gives 4, and an empty text gives 1 rather than 0.
        if (v.source == ScriptValue::Source::VisitNumber || v.source == ScriptValue::Source::ReadBack) size = v.buffer.empty() ? 1 : v.buffer.size();
        break;
      case SQL_C_SLONG:
      case SQL_C_LONG:
        v.value.integer = integer;  // the bound storage
        data = &v.value.integer;
        break;
      case SQL_C_DOUBLE:
        v.value.number = number;
        data = &v.value.number;
        break;
    }
    // ODBC numbers parameters from 1. Numeric values get no indicator, having a fixed length.
    SQLRETURN rc = SQLBindParameter(h, static_cast<SQLUSMALLINT>(j + 1), SQL_PARAM_INPUT, b.cType, b.sqlType,
                                    size, b.digits, data, length,
                                    b.cType == SQL_C_CHAR ? &v.indicator : nullptr);
    if (!SQL_SUCCEEDED(rc)) throw std::runtime_error("floor: bind refused: " + Diagnostics(SQL_HANDLE_STMT, h));
  }
  SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR *>(step.text.data()), SQL_NTS);
  // SQL_NO_DATA is what an update or delete that touches no row returns, so it is no error.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
    throw std::runtime_error("floor: " + step.text + ": " + Diagnostics(SQL_HANDLE_STMT, h));
  std::vector<std::string> &reads = read_[index];
  reads.resize(step.reads.size());
  char buffer[1024];
  for (size_t k = 0; k < step.reads.size(); ++k) {
    const ReadOp &op = step.reads[k];
    if (op.column == 0) {
      rc = SQLFetch(h);
    } else if (op.column == perf::kNextResult) {
      rc = SQLMoreResults(h);
    } else {
      SQLLEN ind = 0;
      // Recorded lengths are kept up to the local buffer: 256 stays 256, 4096 becomes 1024.
      SQLLEN length = op.bufferLength < static_cast<SQLLEN>(sizeof buffer) ? op.bufferLength : sizeof buffer;
      rc = SQLGetData(h, op.column, op.cType, buffer, length, &ind);
      if (SQL_SUCCEEDED(rc) && op.cType == SQL_C_CHAR) {
        // A NULL is kept as an empty text; clearing also removes what the previous run left in
        // this slot.
        if (ind == SQL_NULL_DATA) {
          reads[k].clear();
        } else {
          // The length is found in the buffer itself, because the indicator may report the full
          // length of a text that was cut.
          reads[k].assign(buffer, strnlen(buffer, static_cast<size_t>(length)));
        }
      }
    }
    // Holds the replay to the recorded course: if the third fetch found no row then, it must find
    // none now.
    if (SQL_SUCCEEDED(rc) != SQL_SUCCEEDED(op.rc))
      throw std::runtime_error("floor: " + step.text + ": a read went otherwise than recorded");
  }
}

void Floor::Reader(const ScriptStep &step) {
  // A steady clock, so that a change of the system time cannot distort the sum. The reader's
  // outputs go to local buffers and are dropped; only time and return code are used.
  const auto start = std::chrono::steady_clock::now();
  int32_t rc = 0;
  if (step.text == "GetNew") {
    char status[4] = {}, number[20] = {}, data[328] = {};
    rc = GetNew(step.com, status, number, data, step.timeout);
  } else if (step.text == "Purchase") {
    char r1[12] = {}, r2[12] = {}, r3[16] = {};
    // at() throws if the recording holds too few arguments, before the card reader is called.
    rc = Purchase(step.com, step.args.at(0).c_str(), step.args.at(1).c_str(), r1, r2, r3, step.timeout);
  } else if (step.text == "EraseInfo") {
    char status[4] = {};
    rc = EraseInfo(step.com, step.args.at(0).c_str(), status, step.timeout);
  } else if (step.text == "Mod") {
    char status[4] = {};
    rc = Mod(step.com, step.args.at(0).c_str(), status, step.timeout);
  } else if (step.text == "Down") {
    char status[4] = {}, r1[12] = {}, r2[12] = {}, r3[12] = {}, r4[12] = {}, r5[16] = {};
    // Arguments are recorded as text, so the two numeric ones are converted back here.
    rc = Down(step.com, step.args.at(0).c_str(), step.args.at(1).c_str(), std::atoi(step.args.at(2).c_str()),
              std::atoi(step.args.at(3).c_str()), status, r1, r2, r3, r4, r5, step.timeout);
  } else {
    throw std::runtime_error("floor: unknown reader call " + step.text);
  }
  // Added up over the run's reader calls, Run having set it to 0, and before the check below, so a
  // call with an unexpected result is still counted.
  readerSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != step.rc) throw std::runtime_error("floor: " + step.text + " returned " + std::to_string(rc));
}

}  // namespace bench
