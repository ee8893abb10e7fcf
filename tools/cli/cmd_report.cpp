// medsettle report day [DATE]: the day's settlements as the insurance office
// reconciles them with the insurance centre.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "counter_db.h"
#include "admin/day_report.h"
#include "admin/frame.h"
#include "terminal.h"

namespace cli {

// The command's work on the library (src/admin).
using namespace medsettle::admin;
namespace {

// Reports one day's settlements, refunds, unfinished card exchanges and unsettled visits, as a
// table to read or as CSV for a spreadsheet. CmdReport checks the arguments, has BuildDayReport
// gather everything into one DayReport inside a transaction, ends the transaction and only then
// prints. PrintTable and PrintCsv both work from that DayReport and run no queries, so the two
// forms rest on the same figures. The exit status depends on report.Open() and not on the form
// chosen.
const char kUsage[] =
    "usage: medsettle report day [DATE] [OPTION]...\n"
    "\n"
    "The settlements of DATE (yyyy-mm-dd, default today) in tbl_jzxx, by visit\n"
    "kind and reversal: count and sums of the total, the self-pay part, card,\n"
    "cash, pooled fund, account, relief and subsidy; then the refunds, the card\n"
    "exchanges left pending with their visits, and the visits registered that\n"
    "day and not settled. Run it in the counter's directory after the last visit\n"
    "of the day, before reconciling with the insurance centre.\n"
    "\n"
    "  a settlement counts on the day the card write-back stamped it (jzrq2);\n"
    "  a refund on the day of its card write; total = cash + card + pooled fund\n"
    "  + account + relief + subsidy (cash holds the self-pay part); a refund's\n"
    "  amounts are negative, so the 'all' line is the day's net\n"
    "\n"
    "options:\n"
    "%s"
    "%s"
    "  --csv           one CSV line per sum, refund, pending exchange and visit\n"
    "                  not settled, for a spreadsheet (texts as stored, CP936)\n"
    "  -h, --help      show this help and exit\n"
    "\n"
    "states of a pending exchange:\n"
    "  not written     computed, never written to the card: write it (ic_write)\n"
    "                  or leave it to the counter that settles the visit\n"
    "  card write open a card write was begun and not finished: run\n"
    "                  'medsettle pending' at that counter with the card\n"
    "  superseded      a newer exchange row of the visit took its place; it\n"
    "                  stays pending for ever and needs nothing\n"
    "\n"
    "exit status: 0 the report was made and nothing is left open, 1 the report\n"
    "was made and exchanges are left pending or card writes open, 2 bad usage\n"
    "(an unknown option, a DATE that is not yyyy-mm-dd), 3 database error.\n"
    "\n"
    "examples:\n"
    "  medsettle report day                    # today, in the counter's directory\n"
    "  medsettle report day 2026-12-22 --csv > day-20261222.csv\n";

// kUsage is itself the format string: its two %s take the counter options and then the password
// help, in that order. A literal percent sign added to the text would have to be doubled.
void PrintUsage(FILE *out) { std::fprintf(out, kUsage, kCounterOptionsHelp, kPwdHelp); }

// Returns the exit status for bad usage, so a caller can print the message and leave in one
// statement.
int UsageError(const std::string &what) {
  std::fprintf(stderr, "medsettle report: %s; see 'medsettle report --help'\n", what.c_str());
  return 2;
}

// Only "1" counts as a refund; any other tybz, even an empty one, is labelled settled.
const char *RowsName(const std::string &tybz) { return tybz == "1" ? "refunded" : "settled"; }

// The order is shared by the CSV header and the table header, and the pending lines of PrintCsv
// count on card being third. Changing it means changing all three places.
std::vector<std::string> Amounts(const VisitMoney &m) {
  return {Yuan(m.total), Yuan(m.selfPay), Yuan(m.card),    Yuan(m.cash),
          Yuan(m.pooled), Yuan(m.account), Yuan(m.relief), Yuan(m.subsidy)};
}

// day,record,id,jzbj,tybz,jzh,scbm,time,count,total..subsidy,note
void CsvLine(const DayReport &r, const char *record, const std::string &id, const std::string &jzbj,
             const std::string &tybz, const std::string &jzh, const std::string &scbm, const std::string &time,
             const std::string &count, const std::vector<std::string> &amounts, const std::string &note) {
  // Texts from the database go through CsvField, which the caller must not do beforehand. The day,
  // record name, count and amounts are put in as they are, so they must not contain a comma.
  std::string line = r.day + "," + record + "," + CsvField(id) + "," + CsvField(jzbj) + "," + CsvField(tybz) +
                     "," + CsvField(jzh) + "," + CsvField(scbm) + "," + CsvField(time) + "," + count;
  // Writes eight amount columns whatever the caller passes, filling up with empty ones, so each
  // line keeps the header's 18 fields and the note stays last.
  for (size_t i = 0; i < 8; ++i) line += "," + (i < amounts.size() ? amounts[i] : std::string());
  std::printf("%s,%s\n", line.c_str(), CsvField(note).c_str());
}

void PrintCsv(const DayReport &r) {
  std::printf("day,record,id,jzbj,tybz,jzh,scbm,time,count,total,self_pay,card,cash,pooled,account,relief,"
              "subsidy,note\n");
  // The key is the pair of jzbj and tybz, so settlements and refunds of one visit kind come out as
  // separate lines.
  for (const auto &[key, sum] : r.sums)
    CsvLine(r, "sum", "", key.first, key.second, "", "", "", std::to_string(sum.count), Amounts(sum.money),
            std::string(KindName(key.first)) + " " + RowsName(key.second));
  const DaySum all = r.All();
  // Carries the same record name as the partial sums but has empty jzbj and tybz. Whoever adds up
  // the sum lines has to leave this one out, or each amount counts twice.
  CsvLine(r, "sum", "", "", "", "", "", "", std::to_string(all.count), Amounts(all.money), "all, net");
  for (const RefundLine &f : r.refunds)
    CsvLine(r, "refund", "", f.jzbj, "1", f.jzh, f.scbm, f.refunded, "", Amounts(f.money),
            f.byCardWrite ? "settled " + f.settled : "no card write on record: dated by its settlement");
  for (const PendingLine &p : r.pending) {
    std::vector<std::string> amounts;
    // Two empty entries move the card amount into the third column, under card; CsvLine fills in
    // the remaining five.
    if (!p.card.empty()) amounts = {"", "", p.card};
    // An empty id marks a card write without an exchange row: the time is then when the write
    // began instead of the registration, and the note gives the write's number in place of a
    // state.
    CsvLine(r, "pending", p.id, p.jzbj, p.tybz, p.jzh, p.scbm, p.id.empty() ? p.begun : p.registered, "",
            amounts, p.id.empty() ? std::string("card write open, no exchange row (write ") + p.intent + ")"
                                  : StateName(p.state));
  }
  for (const UnsettledLine &u : r.unsettled)
    CsvLine(r, "unsettled", "", u.jzbj, "0", u.jzh, u.scbm, u.registered, "", {}, "registered, not settled");
}

void PrintTable(const DayReport &r) {
  std::printf("settlements of %s (tbl_jzxx), amounts in yuan\n\n", r.day.c_str());
  // "rows" names the rows a line sums (kind and reversal), "count" how many.
  std::printf("%-20s %6s %11s %11s %11s %11s %11s %11s %11s %11s\n", "rows", "count", "total", "self-pay", "card",
              "cash", "pooled", "account", "relief", "subsidy");
  auto line = [](const std::string &kind, const std::string &rows, const DaySum &s) {
    std::string text = kind;
    text.resize(10, ' ');
    text += " " + rows;
    text.resize(20, ' ');
    std::printf("%s %6lld", text.c_str(), static_cast<long long>(s.count));
    for (const std::string &a : Amounts(s.money)) std::printf(" %11s", a.c_str());
    std::printf("\n");
  };
  for (const auto &[key, sum] : r.sums) {
    const std::string kind = key.first == "10" || key.first == "20" ? KindName(key.first) : "jzbj " + key.first;
    line(kind, RowsName(key.second), sum);
  }
  line("all", "net", r.All());

  std::printf("\nrefunds: %zu\n", r.refunds.size());
  for (const RefundLine &f : r.refunds)
    std::printf("  %s %s, person %s: refunded %s%s, card %s, cash %s, total %s\n", KindName(f.jzbj),
                ToTerminal(f.jzh).c_str(), ToTerminal(f.scbm).c_str(), f.refunded.c_str(),
                f.byCardWrite ? (" (settled " + f.settled + ")").c_str()
                              : " (no card write on record: the day of its settlement)",
                Yuan(f.money.card).c_str(), Yuan(f.money.cash).c_str(), Yuan(f.money.total).c_str());

  std::printf("\ncard exchanges left pending: %lld", static_cast<long long>(r.Open()));
  if (r.pending.size() > static_cast<size_t>(r.Open()))
    std::printf(" (and %lld superseded)", static_cast<long long>(r.pending.size() - r.Open()));
  std::printf("\n");
  for (const PendingLine &p : r.pending) {
    const char *what = p.tybz == "1" ? "refund" : "settlement";
    if (p.id.empty()) {
      std::printf("  card write %s: %s %s of visit %s, person %s, begun %s: no exchange row; run 'medsettle "
                  "pending'\n",
                  p.intent.c_str(), KindName(p.jzbj), what, ToTerminal(p.jzh).c_str(), ToTerminal(p.scbm).c_str(),
                  p.begun.c_str());
      continue;
    }
    std::printf("  row %s: %s %s of visit %s, person %s, registered %s, card %s: %s\n", p.id.c_str(),
                KindName(p.jzbj), what, ToTerminal(p.jzh).c_str(), ToTerminal(p.scbm).c_str(),
                p.registered.empty() ? "?" : p.registered.c_str(), p.card.empty() ? "?" : p.card.c_str(),
                StateName(p.state));
  }

  std::printf("\nvisits registered on %s and not settled: %zu\n", r.day.c_str(), r.unsettled.size());
  for (const UnsettledLine &u : r.unsettled)
    std::printf("  %s %s, person %s, registered %s\n", KindName(u.jzbj), ToTerminal(u.jzh).c_str(),
                ToTerminal(u.scbm).c_str(), u.registered.c_str());
}

}  // namespace

int CmdReport(int argc, char **argv) {
  Options o;
  if (!o.Parse(argc, argv, {{"--dsn", true}, {"--uid", true}, {"--pwd", true}, {"--ini", true}, {"--csv", false}}))
    return UsageError(o.error());
  if (o.help()) {
    PrintUsage(stdout);
    return 0;
  }
  const std::vector<std::string> &words = o.Positional();
  if (words.empty()) return UsageError("which report? 'day' is the one there is");
  if (words[0] != "day") {
    const std::string near = Suggest(words[0], {"day"});
    return UsageError("'" + words[0] + "' is not a report" + (near.empty() ? "" : " (did you mean 'day'?)"));
  }
  if (words.size() > 2) return UsageError("unexpected argument '" + words[2] + "'");
  const std::string day = words.size() == 2 ? words[1] : Today();
  std::string next;
  if (!ParseDay(day, &next)) return UsageError("'" + day + "' is not a date yyyy-mm-dd");

  const CounterSettings s = ReadCounterSettings(o);
  if (s.dsn.empty()) return UsageError("no data source: give --dsn or run in the counter's directory");
  try {
    medsettle::Database db;
    OpenDatabase(db, s.dsn, s.uid, o);
    // One snapshot: a counter settling meanwhile moves no visit from one
    // list to another halfway through.
    db.BeginManualCommit();
    if (const std::string snapshot = medsettle::SnapshotStatement(db); !snapshot.empty())
      medsettle::ExecuteStatement(db, snapshot);
    const DayReport report = BuildDayReport(db, day);
    db.Rollback();
    if (o.Has("--csv"))
      PrintCsv(report);
    else
      PrintTable(report);
    return report.Open() > 0 ? 1 : 0;
  } catch (const medsettle::DbError &e) {
    std::fprintf(stderr, "medsettle report: %s\n", ToTerminal(e.message()).c_str());
    return 3;
  } catch (const std::exception &e) {  // a refused login, said by OpenDatabase
    std::fprintf(stderr, "medsettle report: %s\n", e.what());
    return 3;
  }
}

}  // namespace cli
