// Card-exchange rows (tbl_jzicxx): the hand-over between a settlement and the
// card. A settlement or refund inserts one with the totals before (Q) and to
// be written (Z); the card write closes it with the totals read back (H).
#pragma once

#include <string>

#include "frame/odbc.h"
#include "frame/recordset.h"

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

}  // namespace medsettle
