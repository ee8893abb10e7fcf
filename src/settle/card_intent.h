// The intent of a card write (tbl_jzicyt): what is about to be written to
// which card, and the card's state before and after, committed before the
// card is touched. The card and the database cannot change in one
// transaction; with the intent on record a call after any failure tells
// from the card itself whether the earlier write reached it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "card/card_decode.h"
#include "frame/odbc.h"
#include "frame/recordset.h"
#include "settle/card_witness.h"

namespace medsettle {

struct CardInReader {
  int32_t rc = 0;  // GetNew's result; the rest is valid when not negative
  std::string kh;
  CardState state;
};
// GetNew, cut by the card layout of tbl_ick (read first, or `layout` when
// given: it is called first). Throws DbError.
CardInReader ReadCardInReader(const std::function<std::vector<CardFieldSpan>()> &layout = {});

// An amount in yuan as the card texts print it in fen ("%08.0f" of x 100).
long long FenOf(double yuan);

// This desk: the host and the counter's directory, hashed (an intent names
// the desk that made it, so that connect_server reports its own).
std::string DeskId();

// The longest text a card write hands to the reader (the intent's SRWB).
inline constexpr size_t kMaxCardWriteText = 400;

inline constexpr char kIntentAttempted[] = "A";  // the card call may or may not have happened
inline constexpr char kIntentWritten[] = "W";    // the card took it, the rows say so; read-back to come
inline constexpr char kIntentDone[] = "Y";
inline constexpr char kIntentNotWritten[] = "F";

// A visit has at most one unresolved intent per kind: the key (SCBM, JZH,
// JZBJ, TYBZ) and an open state find it. ZD names the desk that made it.
struct CardIntent {
  int32_t id = 0;
  std::string zt = kIntentAttempted;
  std::string zd = DeskId();
  std::string jzbj, jzh, tybz, scbm, kh;
  int32_t xid = 0;           // the card-exchange row (tbl_jzicxx.ID)
  std::string text, amount;  // handed to the reader; the amount in fen (Purchase) or the visit's kfje
  CardState before, after;
  // The person's totals before a refund, for its card-exchange row.
  std::string fpje = "0", tcljzfje = "0", gwyljje = "0", tsbzljje = "0";
};

// The newest unresolved intent (ZT 'A' or 'W') of a settlement (tybz '0')
// or a refund ('1') of the visit.
std::optional<CardIntent> FindOpenIntent(Database &db, const std::string &bxh, const std::string &jzh,
                                         const std::string &jzbj, const std::string &tybz);
// Its query, and the intent from the query's result.
Query OpenIntentQuery(const std::string &bxh, const std::string &jzh, const std::string &jzbj,
                      const std::string &tybz);
std::optional<CardIntent> OpenIntentOf(CRecordsetEx &rs);
// Inserts it (with the time). Throws DbError.
void InsertIntent(Database &db, const CardIntent &intent);
// A new state for the open intent of the key; xid 0 leaves XID as it is.
void SetIntentState(Database &db, const CardIntent &intent, const char *zt, int32_t xid = 0);
// Its update, for writes sent together.
Query IntentStateChange(const CardIntent &intent, const char *zt, int32_t xid = 0);

Verdict Witness(const CardIntent &intent, const CardInReader &card);

// After connect_server: shows (and stores) the unresolved card writes this
// desk left behind, for the operator to finish. Database errors pass.
void ReportOpenIntents();

}  // namespace medsettle
