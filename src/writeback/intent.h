// The intent of one card write: what is about to be handed to the reader,
// for which visit and card, and the card's state before and after, recorded
// before the card is touched (in the counter's journal, and in the central
// table where the insurer keeps one). The card and the database cannot
// change in one transaction; with the intent on record a retry after any
// failure tells from the card itself whether the earlier write reached it.
#pragma once

#include <cstdint>
#include <string>

#include "frame/money.h"

namespace medsettle {

// What a card shows of the person's account: the balance, the admissions
// count and the four totals.
struct CardState {
  Fen grzhje = 0;
  // The balance is the card's own (false where ic_read took it from the
  // card-data server, load 1: the witness leaves it out).
  bool grzhjeKnown = true;
  int64_t zycs = 0;
  CardTotals totals;
  bool operator==(const CardState &) const = default;
};

// The life of an intent. Its letter is what the journal and the central
// table hold.
enum class WriteState : char {
  Attempted = 'A',   // recorded; the card call may or may not have happened
  Called = 'C',      // the reader answered (rc, status); its log line written
  Written = 'W',     // the card has it and the rows say so; the read-back to come
  Done = 'Y',        // complete
  NotWritten = 'F',  // the card was not written (refused, or found unchanged)
};
bool IsOpen(WriteState s);

enum class CardCall { Purchase, Mod };  // ic_write's settlement, mz_ty's refund

struct CardIntent {
  uint64_t seq = 0;  // the journal's number of it
  WriteState state = WriteState::Attempted;
  std::string desk;  // DeskId of the counter that made it
  CardCall call = CardCall::Purchase;
  std::string jzbj, jzh, bxh, kh;
  int32_t xid = 0;      // the settlement's card-exchange row (tbl_jzicxx.ID); 0 for a refund
  std::string text;     // handed to the reader: the card-record or card-update text
  std::string amount;   // Purchase's amount text in fen; a refund's visit kfje
  std::string when;     // local time of the intent, yyyy-mm-dd hh:mm:ss
  CardState before, after;
  int32_t rc = 0;       // the reader's answer, from Called on
  std::string status;   // Mod's status text, from Called on
  const char *tybz() const { return call == CardCall::Mod ? "1" : "0"; }
  const char *exportName() const { return call == CardCall::Mod ? "mz_ty" : "ic_write"; }
  bool SameVisit(const CardIntent &o) const {
    return call == o.call && jzbj == o.jzbj && jzh == o.jzh && bxh == o.bxh;
  }
};

// This desk: the host and the counter's directory, hashed (16 hex digits):
// the place stays out of the database and out of the journal's name.
std::string DeskId(const std::string &counterDir);

}  // namespace medsettle
