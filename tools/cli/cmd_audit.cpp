// medsettle audit: has anything in this database been altered behind the
// library's back? Recomputes the authentication code of every row that
// carries one, under the key of hospital.ini, and lists the rows whose code
// does not verify.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "admin/audit.h"
#include "commands.h"
#include "counter_db.h"
#include "admin/frame.h"
#include "terminal.h"

namespace cli {

// The command's work on the library (src/admin).
using namespace medsettle::admin;
namespace {

// Checks the options, table names and key before it opens the database, then scans the tables one
// after another. A Listing is handed to each AuditTable call and prints failures as they are
// found, while the counts are kept back and printed as a summary after the last table. Results go
// to stdout; progress and errors go to stderr, so redirected CSV holds records only. The exit
// status is worked out from the summed counts.
const char kUsage[] =
    "usage: medsettle audit [OPTION]...\n"
    "\n"
    "Recomputes the authentication code (dac) of every row that carries one and\n"
    "reports the rows whose stored code does not verify: the parameter rows the\n"
    "library checks (tbl_ndcs, tbl_ypml, tbl_yplb, tbl_zlxmmx, tbl_zllb,\n"
    "tbl_qfbzcs, tbl_fdjscs) and the rows it signs itself (items, tbl_jzxmmx;\n"
    "settled visits and their reversals, tbl_jzxx). The key is the deskey of\n"
    "hospital.ini. Run it in the counter's directory, best at day-end when no\n"
    "counter is working (on SQLite a long table holds the database's read lock).\n"
    "\n"
    "options:\n"
    "%s"
    "%s"
    "  --table TABLE   audit only this table (repeatable)\n"
    "  --csv           one CSV line per failure and per table, for a spreadsheet\n"
    "                  (texts as the database holds them, CP936)\n"
    "  -h, --help      show this help and exit\n"
    "\n"
    "verdicts, per table:\n"
    "  passed          the code verifies: the covered columns are as signed\n"
    "  failed          it does not: a covered column or the code itself was\n"
    "                  changed after signing, or the row was signed under another\n"
    "                  key; each failure is listed with its key, the stored code\n"
    "                  and the input the code was checked against\n"
    "  skipped         the placeholder code 88888888: written while codes were\n"
    "                  switched off (dac=0), or a visit not yet written to the card\n"
    "\n"
    "exit status: 0 every code verifies, 1 some rows fail, 2 bad usage or no key,\n"
    "3 database error, 4 no row's code was checked (the tables are empty, or\n"
    "every row has the placeholder): an audit of nothing does not pass.\n"
    "\n"
    "examples:\n"
    "  medsettle audit                        # in the counter's directory\n"
    "  medsettle audit --table tbl_jzxx --csv > visits.csv\n";

void PrintUsage(FILE *out) { std::fprintf(out, kUsage, kCounterOptionsHelp, kPwdHelp); }

// Returns the exit status for bad usage, so that a caller can report and leave in one statement.
int UsageError(const std::string &what) {
  std::fprintf(stderr, "medsettle audit: %s; see 'medsettle audit --help'\n", what.c_str());
  return 2;
}

// Shared by all the tables of a run: total_, last_ and shown_ describe the table being scanned, so
// Begin must come before each AuditTable and ClearProgress after it.
class Listing : public AuditObserver {
 public:
  Listing(bool csv, bool progress) : csv_(csv), progress_(progress) {}

  // Restarting the clock here means that a table scanned within 250 ms shows no progress line at
  // all.
  void Begin(const std::string &table, int64_t total) {
    total_ = total;
    last_ = std::chrono::steady_clock::now();
    (void)table;
  }

  void Failed(const AuditFailure &f) override {
    // The progress line has no line end, so on a terminal the failure would otherwise be printed
    // onto the end of it.
    ClearProgress();
    if (csv_) {
      // Ten fields, as in the CSV header: six filled, then four empty ones for the counts.
      // PrintCounts does the reverse, leaving key, code, input and note empty. A new column has to
      // be added in all three places.
      std::printf("failed,%s,%s,%s,%s,%s,,,,\n", f.table.c_str(), CsvField(f.key).c_str(),
                  CsvField(f.code).c_str(), CsvField(f.input).c_str(), CsvField(f.note).c_str());
      return;
    }
    std::printf("FAILED %s %s: code %s, input %s\n", f.table.c_str(), ToTerminal(f.key).c_str(),
                ToTerminal(f.code).c_str(), ToTerminal(f.input).c_str());
    if (!f.note.empty()) std::printf("       %s\n", f.note.c_str());
  }

  void Progress(const std::string &table, int64_t rows) override {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    // At most four updates a second, however often the scan reports, so that writing to the
    // terminal does not slow it.
    if (now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    std::fprintf(stderr, "\r%s: %lld of %lld rows", table.c_str(), static_cast<long long>(rows),
                 static_cast<long long>(total_));
    shown_ = true;
  }

  void ClearProgress() {
    if (!shown_) return;
    // Pads an empty string to 60 blanks to overwrite the line, then returns the cursor to the
    // first column for whatever is printed next.
    std::fprintf(stderr, "\r%60s\r", "");
    shown_ = false;
  }

 private:
  bool csv_, progress_, shown_ = false;
  int64_t total_ = 0;
  std::chrono::steady_clock::time_point last_;
};

// The text widths, 12 characters for each column, match those of the heading that CmdAudit prints.
void PrintCounts(bool csv, const std::string &table, const AuditCounts &c) {
  if (csv)
    std::printf("summary,%s,,,,,%lld,%lld,%lld,%lld\n", table.c_str(), static_cast<long long>(c.checked),
                static_cast<long long>(c.passed), static_cast<long long>(c.failed),
                static_cast<long long>(c.skipped));
  else
    std::printf("%-12s %12lld %12lld %12lld %12lld\n", table.c_str(), static_cast<long long>(c.checked),
                static_cast<long long>(c.passed), static_cast<long long>(c.failed),
                static_cast<long long>(c.skipped));
}

}  // namespace

int CmdAudit(int argc, char **argv) {
  Options o;
  if (!o.Parse(argc, argv,
               {{"--dsn", true}, {"--uid", true}, {"--pwd", true}, {"--ini", true}, {"--table", true},
                {"--csv", false}}))
    return UsageError(o.error());
  if (o.help()) {
    PrintUsage(stdout);
    return 0;
  }
  if (!o.Positional().empty()) return UsageError("unexpected argument '" + o.Positional()[0] + "'");
  std::vector<std::string> tables = o.All("--table");
  // A mistyped name is refused before any connection is made, with the nearest known name offered
  // if Suggest finds one.
  for (const std::string &t : tables) {
    bool known = false;
    for (const std::string &a : AuditTables()) known = known || a == t;
    if (!known) {
      const std::string near = Suggest(t, AuditTables());
      return UsageError("'" + t + "' carries no code the audit checks" +
                        (near.empty() ? "" : " (did you mean '" + near + "'?)"));
    }
  }
  if (tables.empty()) tables = AuditTables();

  const CounterSettings s = ReadCounterSettings(o);
  if (s.dsn.empty()) return UsageError("no data source: give --dsn or run in the counter's directory");
  if (s.ini.empty()) return UsageError("no hospital.ini to take the key (deskey) from: give --ini");
  std::string probe;
  // Only the return value matters here; the code made from the empty input is dropped. Trying the
  // key once up front makes an unusable deskey a usage error with status 2, before any row is
  // read.
  if (medsettle::MakeRowCode(s.deskey, "", probe) != 0)
    return UsageError("the deskey of " + s.ini + " is not 16 decimal digits: no code can be checked");

  const bool csv = o.Has("--csv");
  Listing listing(csv, isatty(STDERR_FILENO) == 1);
  try {
    medsettle::Database db;
    // Inside the try, so that a failure to connect ends with status 3. Nothing has gone to stdout
    // yet, so in that case a redirected CSV file stays empty, without even a header.
    OpenForScan(db, s, o);
    if (csv)
      std::printf("record,table,key,code,input,note,checked,passed,failed,skipped\n");
    else if (s.dac == 0)
      std::printf("note: %s has dac=0: the library checks no code and signs nothing; the codes are "
                  "audited all the same\n",
                  s.ini.c_str());
    // Runs parallel to tables: counts[i] belongs to tables[i]. Holding the counts until every scan
    // is over keeps the summary in one block below the failures.
    std::vector<AuditCounts> counts;
    AuditCounts all;
    for (const std::string &t : tables) {
      // The total is only used in the progress line, so the counting query is skipped when stderr
      // is not a terminal.
      listing.Begin(t, isatty(STDERR_FILENO) == 1 ? AuditRowCount(db, t) : 0);
      counts.push_back(AuditTable(db, s.deskey, t, listing));
      listing.ClearProgress();
      all.Add(counts.back());
    }
    if (!csv) std::printf("%s%-12s %12s %12s %12s %12s\n", all.failed ? "\n" : "", "table", "checked",
                          "passed", "failed", "skipped");
    for (size_t i = 0; i < tables.size(); ++i) PrintCounts(csv, tables[i], counts[i]);
    // Empty tables (a database the authority has not filled yet, a wrong
    // data source) verify nothing: that is no pass.
    const bool nothing = all.failed == 0 && all.passed == 0;
    if (!csv) {
      PrintCounts(false, "all", all);
      if (all.failed != 0)
        std::printf("\n%lld row%s fail%s its code: see docs/operations.md\n", static_cast<long long>(all.failed),
                    all.failed == 1 ? "" : "s", all.failed == 1 ? "s" : "");
      else if (!nothing)
        std::printf("\nevery code verifies\n");
    }
    // With --csv this goes to stderr, as it is not a record. For example, 0 passed, 0 failed and
    // 40 skipped reports "only rows with the placeholder code"; with 0 skipped as well it reports
    // "no row".
    if (nothing)
      std::fprintf(csv ? stderr : stdout,
                   "%sno row's code was checked: the tables audited hold %s; nothing is verified\n",
                   csv ? "medsettle audit: " : "\n",
                   all.skipped ? "only rows with the placeholder code" : "no row");
    // Failures come first: 3 failed and 0 passed gives 1, none of either gives 4, and 0 failed
    // with at least one passed gives 0, even if other rows were skipped.
    return all.failed != 0 ? 1 : nothing ? 4 : 0;
  } catch (const medsettle::DbError &e) {
    // The exception may have cut a scan short with its progress line still showing; clearing it
    // gives the message a line of its own.
    listing.ClearProgress();
    std::fprintf(stderr, "medsettle audit: %s\n", ToTerminal(e.message()).c_str());
    return 3;
  } catch (const std::exception &e) {  // a refused login, said by OpenDatabase
    listing.ClearProgress();
    std::fprintf(stderr, "medsettle audit: %s\n", e.what());
    return 3;
  }
}

}  // namespace cli
