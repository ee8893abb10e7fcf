// What a counter left open after a crash or a failed card write: its card
// writes (its journal, and the central record where the insurer keeps one)
// and the card-exchange rows left pending, each write with the verdict the
// retry of ic_write / mz_ty reaches by the same function
// (writeback/witness.h: Decide) on the same rows and card. `medsettle
// pending` shows it; nothing here decides anything of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/exchange_row.h"
#include "frame/money.h"
#include "frame/odbc.h"
#include "writeback/intent.h"
#include "writeback/witness.h"

namespace medsettle::admin {

// Of a visit's exchange rows only the newest is ever written (an older one
// left pending would pay the card a second time): the count of rows newer
// than the row x of a select over tbl_jzicxx x. Nonzero: superseded.
inline constexpr char kNewerExchangeRows[] =
    "(select count(*) from tbl_jzicxx y where y.ID > x.ID and y.JZBJ = x.JZBJ and y.JZH = x.JZH "
    "and y.TYBZ = x.TYBZ and y.SCBM = x.SCBM)";

struct OpenWrite {
  CardIntent intent;
  Decision decision;
};

// A card-exchange row left pending (BJ 'N'): its id, visit, person, and
// what is to be written (Z).
struct PendingExchange : ExchangeRow {
  bool answered = false;    // one of the open writes answers for it
  bool superseded = false;  // a newer row of the visit took its place
};

struct OpenWrites {
  std::string journalPath;  // empty when there is no HOME
  bool central = false;     // the insurer keeps tbl_jzicyt
  std::optional<CardReading> card;
  int32_t readerStatus = 0;  // GetNew's result when no card was read
  std::vector<OpenWrite> writes;
  std::vector<PendingExchange> pending;

  // The writes and rows that need the operator.
  int Attention() const;
};

// The counter's journal could not be read; what() is CP936.
struct JournalUnreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The counter's directory (where its journal is named from) for the
// hospital.ini at iniPath; the current one without a file.
std::string CounterDirectory(const std::string &iniPath);

// com: the reader port the card is read from, nullopt to leave the card
// out. Throws DbError and JournalUnreadable.
OpenWrites FindOpenWrites(Database &db, const std::string &counterDir, std::optional<int32_t> com);

// Closes this counter's open write number `seq` as not written, on the
// administrator's word that the card does not have it: only a write the
// export itself refuses because the person's card, in the reader, cannot
// tell (UNDECIDED). The central record first, then the journal (synced):
// the next call of the export then writes the card once. Returns what kept
// it from being closed (nothing changed then, but the central record where
// only the journal's line failed), empty when it was. Throws DbError and
// JournalUnreadable.
std::string CloseAsNotWritten(Database &db, const std::string &counterDir, int32_t com, uint64_t seq);

}  // namespace medsettle::admin
