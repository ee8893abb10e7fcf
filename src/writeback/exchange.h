// One card write, exactly once, inside the interface's contract: ic_write's
// Purchase and mz_ty's Refund, with their differences as parameters.
//
//   intent   on the disk in the counter's journal (fdatasync) before the
//            card is touched, and in the central table where the insurer
//            keeps one (through a connection of its own); nothing is
//            committed before the card call, so a refused call leaves the
//            database as it was, the caller's pending work included;
//   call     the card call and its daily-log line (the interface's own);
//   rows     the database side of the write, committed once the card has it;
//   read-back and close: the card read again (the person's row follows it)
//            and its totals written into the exchange row's H columns.
// A process killed at any instant leaves an intent that the next call of
// the export resolves (Resolve): from the rows where they tell, else from
// the card, read once more only then. On a path that is not a recovery the
// reader sees exactly the interface's calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/outcome.h"
#include "frame/recordset.h"
#include "writeback/intent.h"
#include "writeback/journal.h"
#include "writeback/witness.h"

namespace medsettle {

// This counter's journal, its path and desk found once: one per export, its
// file open from the first read to the export's end.
Journal CounterJournal();

struct CardWrite {
  explicit CardWrite(Journal &j) : journal(j) {}
  Journal &journal;   // the export's (CounterJournal)
  CardIntent intent;  // what this call writes: its visit, card, text and card states
  // The database side, in the open transaction, once the card has the
  // write (what it does not run itself it gives back, to be sent together).
  std::function<std::vector<Query>(const CardIntent &)> rows;
  // The card call (Mod's status text into `status`), and the log line of
  // the intent's call (its text, rc and status).
  std::function<int32_t(std::string &status)> call;
  std::function<std::string(const CardIntent &)> logLine;
  // The read-back: whether its failure is the export's result, the
  // exchange row it closes (a query of its id, read after the card; none:
  // the intent's xid) and how.
  bool readBackDecides = true;
  Query closeRow;
  std::function<int32_t(CRecordsetEx &)> closeRowId;
  const char *closeSql = "";
  // The person row's jgbm where the export read it: the read-back then
  // looks the card's blacklist and person row up with its first reads.
  std::optional<std::string> jgbm;
};

// The open intent of the visit and kind in this counter's journal. -1 with
// the problem (stored) when the journal cannot be read.
Outcome OpenIntentInJournal(const Journal &journal, CardCall call, const std::string &bxh, const std::string &jzh,
                            const std::string &jzbj, std::optional<CardIntent> &open);

// An open intent met by a new call of its export: the outcome when the call
// is answered here (1 also where the earlier call had done everything
// without saying so); none when the export goes on as a first call (the card
// does not have the write).
std::optional<Outcome> Resolve(CardWrite &w, const CardIntent &open, RowsState rows);

// The write from the intent on; the export's outcome.
Outcome RunCardWrite(CardWrite &w);

// After connect_server: the card writes this counter left open, a stored
// message each, for the operator to finish.
Outcome ReportOpenIntents();

}  // namespace medsettle
