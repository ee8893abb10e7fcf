// Card-exchange rows (tbl_jzicxx): the hand-over between a settlement and the
// card. A settlement or refund inserts one with the totals before (Q) and to
// be written (Z); the card write closes it with the totals read back (H).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "frame/odbc.h"
#include "frame/recordset.h"
#include "settle/card_intent.h"

namespace medsettle {

struct CardExchangeRow {
  std::string bj = "N";
  std::string jzbj, jzh, tybz, scbm, ryxz, rybj;
  double qfbz = 0;
  int32_t szjfnx = 0;
  int32_t qzycs = 0;
  double qfpljje = 0, qtcljje = 0, qgwyljje = 0, qtsbzlj = 0;
  int32_t zzycs = 0;
  double zfpljje = 0, ztcljje = 0, zgwyljje = 0, ztsbzlj = 0;
};

// An amount as "%.2f" spells it, the form in which Z totals are stored.
double Cents(double yuan);

// Inserts the row; H totals 0, DWDM and DWXZDM 'a', DAC 'dac'.
void InsertCardExchange(Database &db, const CardExchangeRow &row);
// The insert, for writes sent together (ExecuteTogether).
Query CardExchangeInsert(const CardExchangeRow &row);

// The person's totals as the card gave them back (tbl_brxx after the card
// was read again), in their texts.
struct ReadBackTotals {
  std::string zycs, fpje, tcljzfje, gwyljje, tsbzljje;
};
inline constexpr char kReadBackTotalsSql[] =
    "select zycs, fpje, tcljzfje, gwyljje, tsbzljje from tbl_brxx where bxh = ?";
inline constexpr char kWriteReadBackSql[] =
    "update tbl_jzicxx set hzycs = ?, hfpljje = ?, htcljje = ?, hgwyljje = ?, htsbzlj = ? where id = ?";
inline constexpr char kCloseWithReadBackSql[] =
    "update tbl_jzicxx set BJ = 'Y', HZYCS = ?, HFPLJJE = ?, HTCLJJE = ?, HGWYLJJE = ?, HTSBZLJ = ? "
    "where ID = ?";

// Reads them; no person row is a database error (reading at end of data).
ReadBackTotals ReadPersonTotals(Database &db, const std::string &bxh);
// Writes them into the row's H columns; `sql` is kWriteReadBackSql, or
// kCloseWithReadBackSql to set BJ 'Y' as well. Throws DbError.
void WriteReadBack(Database &db, const char *sql, int32_t id, const ReadBackTotals &totals);
Query ReadBackWrite(const char *sql, int32_t id, const ReadBackTotals &totals);

// One card write, exactly once: ic_write's Purchase and mz_ty's Mod, with
// their differences as parameters. The steps, in order:
//   resolve  an unresolved intent of the visit is decided from the card in
//            the reader: written (the rows are completed, the card is not
//            touched), not written (this call writes), or neither (refused,
//            left to the operator);
//   intent   the card as it is now, the text and the state it will have,
//            committed; the daily log's attempt line;
//   stage    the database side of the write, in the open transaction;
//   call     the card call and its log line; a refusal rolls the stage back;
//   commit   the card has it: the rows say so at once;
//   read-back and close: the card read again (the person's row follows it)
//            and its totals written into the exchange row's H columns.
// A process killed at any instant leaves an intent that the next call of
// the export resolves.
struct CardWrite {
  const char *name = "";  // the export, naming its crash points
  CardIntent intent;      // what this call would write (the card's state is filled in here)
  CardEffect effect;
  std::string attempt;    // the daily log's attempt line, after "attempt(ID) "
  // The database side, in the open transaction; sets intent.xid when it
  // inserts the exchange row.
  // It gives back the writes it leaves to go with the intent written (in
  // one message where the driver takes several); `reaching(i)` is told
  // before the i-th of them (the statement to show).
  std::function<std::vector<Query>(CardIntent &)> stage;
  std::function<void(size_t)> reaching;
  // The card call; its daily log line.
  std::function<int32_t()> call;
  std::function<std::string(int32_t rc)> logLine;
  // The read-back: whether its failure is the export's result, and the
  // statement that writes the H columns (kWriteReadBackSql or
  // kCloseWithReadBackSql).
  bool readBackDecides = true;
  const char *closeSql = kWriteReadBackSql;
  // The card layout, where the export has it read with its own reads
  // (ReadCardInReader's `layout`).
  std::function<std::vector<CardFieldSpan>()> layout;
};

// Runs the write; `open` is the unresolved intent of the visit, if any.
// Results: 1, a negative reader result, -1 refused (message stored), or a
// DbError thrown (the stage rolled back when the card was not called).
int32_t RunCardWrite(CardWrite &w, const std::optional<CardIntent> &open);
// Only the read-back and the close are left (an intent in state 'W').
int32_t FinishCardWrite(const CardWrite &w, const CardIntent &written);

}  // namespace medsettle
