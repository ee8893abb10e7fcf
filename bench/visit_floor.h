// The floor of a visit: the texts the library handed to the driver, with the
// same bound values, replayed through raw ODBC on a connection of our own
// opened with the library's own connect string (its driver options
// included) and set up by the statements the library's connect_server ran,
// and the same card-reader calls, with none of the library's work (no
// descriptions, no catalogue look-ups, no text handling, no settlement
// arithmetic). A text of several statements the library sent together is
// one step of the recording and goes as one text here: the floor sends the
// library's messages, one for each of its round trips (visit_bench checks
// that on the wire on PostgreSQL), so it cannot do more than the library.
// The library's own file work that reaches the disk (the journal's synced
// record before a card write and its emptying after, writeback/journal.h:
// what writing the card exactly once takes) is recorded too and done by the
// floor on a file of its own in the current directory, so that it follows
// the library's as that changes.
//
// The script is taken from two recordings of the library doing the same
// visit under two visit numbers (tests/perf/recorder.h). A bound value that
// is the same in both is replayed as recorded; one that differs must be the
// visit number or a value read back earlier in the visit (the exchange row's
// id), and is replayed as this visit's, or a row code (eight hexadecimal
// digits, a MAC over values that include the visit number), replayed as
// recorded: the database stores it and checks nothing about it, so the work
// is the same. A time stamp of the clock ("yyyy-mm-dd hh:mm:ss" within the
// seconds its recording ran; equal or not in the two) is replayed as the
// time of the replay. Anything else makes MakeScript throw: the floor
// replays only what it can show to be the library's statements.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "recorder.h"

namespace bench {

struct ScriptValue {
  enum class Source { Recorded, VisitNumber, ReadBack, RowCode, Clock };
  perf::BoundValue value;
  Source source = Source::Recorded;
  size_t step = 0, read = 0;  // ReadBack: which read of which step
  std::string buffer;         // the text bound (a copy the driver can read)
  SQLLEN indicator = 0;
};

struct ScriptStep {
  perf::Step::Kind kind = perf::Step::Kind::Statement;
  std::string text;
  std::vector<ScriptValue> params;
  std::vector<perf::ReadOp> reads;
  int32_t com = 0, timeout = 0, rc = 0;
  std::vector<std::string> args;
};

struct Script {
  std::vector<ScriptStep> steps;
  size_t statements = 0, commits = 0, readerCalls = 0, files = 0;
};

// A recording of `run` under visit number jzh, with the clock's seconds
// at its start and its end.
struct Take {
  perf::Recording steps;
  std::string jzh;
  std::time_t from = 0, to = 0;
};
Take Record(const std::string &jzh, const std::function<void()> &run);

// From two recordings of one visit; throws std::runtime_error at the first
// difference it cannot explain.
Script MakeScript(const Take &a, const Take &b);
// The statements of connect_server's recording, as recorded (its catalogue
// look-ups left out).
Script StartUpScript(const Take &connect);
// Throws unless `r` is the script's work: the same statements, values,
// reads, commits and reader calls.
void CheckRecording(const Script &script, const Take &r);

class Floor {
 public:
  // Opens its own connection with the library's connect string
  // (perf::LastConnectString after connect_server), runs the start-up
  // statements in auto-commit as connect_server does, then takes manual
  // commit, as the library's.
  Floor(const std::string &connectString, Script &startUp);
  ~Floor();
  Floor(const Floor &) = delete;
  Floor &operator=(const Floor &) = delete;

  // The script's statements, commits and reader calls under visit number
  // jzh (of the recorded visit number's length).
  void Run(Script &script, const std::string &jzh);
  // Seconds spent in the card reader during the last Run.
  double readerSeconds() const { return readerSeconds_; }

 private:
  void Statement(ScriptStep &step, size_t index);
  void Reader(const ScriptStep &step);
  void File(const ScriptStep &step);

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  int file_ = -1;  // the floor's own file for the library's file work
  std::string jzh_;
  // The values read back in this run, by step and read.
  std::vector<std::vector<std::string>> read_;
  double readerSeconds_ = 0;
};

}  // namespace bench
