// medsettle pending: after a crash or a failed card write, shows what the
// operator must know: the card writes left open and the card-exchange rows
// left pending, with the verdict the library's retry reaches by the same
// function (writeback/witness.h: Decide) on the same rows and card.

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/open_writes.h"
#include "commands.h"
#include "counter_db.h"
#include "admin/frame.h"
#include "options.h"
#include "terminal.h"

namespace cli {
namespace {

using medsettle::admin::CounterDirectory;
using medsettle::admin::FindOpenWrites;
using medsettle::admin::JournalUnreadable;
using medsettle::admin::OpenWrites;
using medsettle::admin::PendingExchange;


const std::string kUsage = std::string(
    "usage: medsettle pending [OPTION]...\n"
    "\n"
    "Lists the card writes this counter left open (its journal: each intent is\n"
    "on the disk before the card is touched), those of every counter where the\n"
    "insurer keeps the central record (tbl_jzicyt, medsettle db upgrade), and the\n"
    "card-exchange rows left pending (BJ 'N'). Each open write gets the verdict\n"
    "that the retry of ic_write / mz_ty reaches by the same function, from the\n"
    "rows and the card in the reader; this command decides nothing of its own.\n"
    "\n"
    "Without the central record a counter knows only its own journal: a write\n"
    "begun at another counter and interrupted there cannot be told from one never\n"
    "tried (the insurer's rows do not show an attempt). Run this at the counter\n"
    "where the write was begun, in its directory.\n"
    "\n"
    "options (--opt VALUE or --opt=VALUE):\n") + kCounterOptionsHelp + kPwdHelp + std::string(
    "  --com N         reader port (default: com of hospital.ini, else 1)\n"
    "  --no-card       do not read the card; only list the writes and rows\n"
    "  --not-written N close this counter's open card write N as not written,\n"
    "                  on the administrator's word that the card does not have\n"
    "                  it: only an UNDECIDED one, with the person's card in the\n"
    "                  reader. The next call of the export then writes it once.\n"
    "  -h, --help      show this help and exit\n"
    "\n"
    "verdicts of an open card write (what the next call of the export does):\n"
    "  RECORDED        the card was written and the rows say so; only the\n"
    "                   read-back is left: ic_read, then the export again.\n"
    "  WRITTEN          the card has the write, the rows do not: ic_read, then the\n"
    "                   export again completes the rows, no card write.\n"
    "  NOT WRITTEN      the card does not have it: ic_read, then the export again\n"
    "                   writes it once.\n"
    "  OTHER CARD       the card in the reader is not the one written.\n"
    "  UNDECIDED        the card cannot tell (used since, or the write changes\n"
    "                   nothing it shows). The export refuses; check by hand\n"
    "                   with the administrator: completed rows finish it, and\n"
    "                   --not-written N closes one the card does not have.\n"
    "  FINISHED         everything was done; the next call closes the record.\n"
    "\n"
    "a pending row without an open card write has no attempt on record: the\n"
    "next ic_write writes it; one with a newer row of the same visit is\n"
    "superseded and never written (only the newest is).\n"
    "\n"
    "exit status: 0 nothing to do, 1 something needs the operator, 2 bad usage,\n"
    "3 database or reader error; with --not-written 0 closed, 1 not closed (why\n"
    "on the standard error; nothing changed).\n"
    "\n"
    "examples:\n"
    "  medsettle pending                      # in the counter's directory\n"
    "  medsettle pending --dsn insurance --uid his --no-card\n"
    "  MEDSETTLE_CARD=/tmp/c.dat medsettle pending\n"
    "  medsettle pending --not-written 3      # the card was checked: no write 3 on it\n");

std::string Yuan(medsettle::Fen fen) { return medsettle::YuanText(fen); }

std::string ShowState(const medsettle::CardState &s) {
  return medsettle::Format("balance %s%s  invoice %s  pooled %s  civil %s  special %s  admissions %lld",
                           Yuan(s.grzhje).c_str(), s.grzhjeKnown ? "" : " (from the card-data server)",
                           Yuan(s.totals.fpje).c_str(), Yuan(s.totals.tcljzfje).c_str(),
                           Yuan(s.totals.gwyljje).c_str(), Yuan(s.totals.tsbzljje).c_str(),
                           static_cast<long long>(s.zycs));
}

const char *Verdict(const medsettle::Decision &d) {
  switch (d.next) {
    case medsettle::Next::Finished:
      return "FINISHED: the rows are complete; nothing is left to do (the next call of the export closes the "
             "record and answers 1).";
    case medsettle::Next::ReadBack:
      return "RECORDED: the card was written and the rows say so; only the read-back is left: read the card "
             "(ic_read) and call the export again.";
    case medsettle::Next::CompleteRows:
      return "WRITTEN: the card has this write, the rows do not yet; read the card (ic_read) and call the "
             "export again: it completes the rows and does not write the card again.";
    case medsettle::Next::WriteAgain:
      return "NOT WRITTEN: the card does not have it; read the card (ic_read) and call the export again: it "
             "writes the card once.";
    case medsettle::Next::NeedCard:
      return "the card decides: put the person's card in the reader and run this again.";
    case medsettle::Next::Refuse:
      break;
  }
  return d.verdict == medsettle::Verdict::OtherCard
             ? "OTHER CARD: the card in the reader is not the one written; put it in and run this again."
             : "UNDECIDED: the card cannot tell whether it has this write (used since, or the write changes "
               "nothing the card shows). The export refuses; check the card and the visit by hand with the "
               "database administrator: rows completed by hand finish it; one the card does not have is closed "
               "with --not-written and then written once.";
}

int Run(medsettle::Database &db, int com, bool useCard, const std::string &counterDir) {
  const OpenWrites found = FindOpenWrites(db, counterDir, useCard ? std::optional<int32_t>(com) : std::nullopt);
  if (useCard && !found.card)
    std::printf("card in the reader: none (GetNew returned %d); the writes are listed without it\n\n",
                found.readerStatus);
  std::printf("this counter's journal: %s\n", found.journalPath.empty() ? "(no HOME)" : found.journalPath.c_str());
  if (found.central) {
    std::printf("central record of card writes (tbl_jzicyt): present; the open writes of every counter\n");
  } else {
    std::printf("central record of card writes (tbl_jzicyt): absent. A write begun at another counter and "
                "interrupted there cannot be seen from here, nor told from one never tried: run this at that "
                "counter (docs/reliability.md).\n");
  }
  std::printf("\n%zu card write%s left open\n", found.writes.size(), found.writes.size() == 1 ? "" : "s");
  for (const auto &[w, decision] : found.writes) {
    const bool refund = w.call == medsettle::CardCall::Mod;
    const std::string number = w.seq == 0 ? std::string() : " " + std::to_string(w.seq);
    std::printf("\nwrite%s of %s: %s of visit %s, person %s, card %s, begun %s%s\n", number.c_str(), w.exportName(),
                refund ? "refund (Mod)" : "settlement (Purchase)", w.jzh.c_str(), w.bxh.c_str(), w.kh.c_str(),
                w.when.c_str(), w.seq == 0 ? " at another counter" : "");
    std::printf("  card before:  %s\n", ShowState(w.before).c_str());
    std::printf("  card after:   %s\n", ShowState(w.after).c_str());
    if (found.card)
      std::printf("  card in the reader: %s  (card %s)\n", ShowState(found.card->state).c_str(),
                  found.card->kh.c_str());
    std::printf("  => %s\n", Verdict(decision));
  }
  std::printf("\n");

  std::printf("%zu card-exchange row%s left pending (BJ 'N')\n", found.pending.size(),
              found.pending.size() == 1 ? "" : "s");
  for (const PendingExchange &r : found.pending) {
    if (r.answered) {
      std::printf("\nrow %d: of visit %s: see the open card write above\n", r.id, r.jzh.c_str());
      continue;
    }
    if (r.superseded) {
      std::printf("\nrow %d: of visit %s: superseded by a newer exchange row of the visit; it is never written "
                  "(only the newest is), nothing to do\n",
                  r.id, r.jzh.c_str());
      continue;
    }
    const bool refund = r.tybz == "1";
    std::printf("\nrow %d: %s %s of visit %s, person %s\n", r.id, r.jzbj == "10" ? "outpatient" : "inpatient",
                refund ? "refund" : "settlement", r.jzh.c_str(), r.scbm.c_str());
    std::printf("  to be written (Z): invoice %s  pooled %s  civil %s  special %s  admissions %d\n",
                Yuan(r.z.fpje).c_str(), Yuan(r.z.tcljzfje).c_str(), Yuan(r.z.gwyljje).c_str(),
                Yuan(r.z.tsbzljje).c_str(), r.zzycs);
    std::printf("  => NO ATTEMPT ON RECORD%s: the next %s writes it once.%s\n",
                found.central ? "" : " at this counter", refund ? "call of mz_ty" : "ic_write",
                found.central ? "" : " A write of it begun at another counter could not be seen from here: if one was "
                                     "tried there, run this at that counter first.");
  }
  return found.Attention() > 0 ? 1 : 0;
}

int CloseWrite(medsettle::Database &db, int com, const std::string &counterDir, uint64_t seq) {
  const std::string refused = medsettle::admin::CloseAsNotWritten(db, counterDir, com, seq);
  if (!refused.empty()) {
    std::fprintf(stderr, "medsettle pending: %s\n", ToTerminal(refused).c_str());
    return 1;
  }
  std::printf("card write %llu closed as not written: read the card (ic_read) and call the export again: it "
              "writes the card once.\n",
              static_cast<unsigned long long>(seq));
  return 0;
}

}  // namespace

int CmdPending(int argc, char **argv) {
  Options o;
  if (!o.Parse(argc, argv,
               {{"--dsn", true},
                {"--uid", true},
                {"--ini", true},
                {"--pwd", true},
                {"--com", true},
                {"--no-card", false},
                {"--not-written", true}}) ||
      !o.Positional().empty()) {
    std::fprintf(stderr, "medsettle pending: %s; see 'medsettle pending --help'\n",
                 o.error().empty() ? ("unexpected argument '" + o.Positional()[0] + "'").c_str()
                                   : o.error().c_str());
    return 2;
  }
  if (o.help()) {
    std::fputs(kUsage.c_str(), stdout);
    return 0;
  }
  const CounterSettings settings = ReadCounterSettings(o);
  const int32_t com = o.Has("--com") ? medsettle::ProfileInt(o.Get("--com", "")) : settings.com;
  const bool close = o.Has("--not-written");
  const std::string number = o.Get("--not-written", "");
  if (close && (o.Has("--no-card") || number.empty() ||
                number.find_first_not_of("0123456789") != std::string::npos || number.size() > 18)) {
    std::fprintf(stderr, "medsettle pending: --not-written takes a card write's number from the listing, and the card "
                         "in the reader (not --no-card); see 'medsettle pending --help'\n");
    return 2;
  }
  if (settings.dsn.empty()) {
    std::fprintf(stderr,
                 "medsettle pending: no data source: give --dsn or run in the counter's directory "
                 "(hospital.ini); see 'medsettle pending --help'\n");
    return 2;
  }
  try {
    medsettle::Database db;
    OpenDatabase(db, settings.dsn, settings.uid, o);
    if (close) return CloseWrite(db, com, CounterDirectory(settings.ini), std::stoull(number));
    return Run(db, com, !o.Has("--no-card"), CounterDirectory(settings.ini));
  } catch (const medsettle::DbError &e) {
    std::fprintf(stderr, "medsettle pending: %s\n", ToTerminal(e.message()).c_str());
    return 3;
  } catch (const JournalUnreadable &e) {
    std::fprintf(stderr, "medsettle pending: %s\n", ToTerminal(e.what()).c_str());
    return 3;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "medsettle pending: %s\n", e.what());
    return 3;
  }
}

}  // namespace cli
