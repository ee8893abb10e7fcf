// The writes of the card-exchange rows (tbl_jzicxx, frame/exchange_row.h):
// a settlement or refund inserts one with the totals before (Q) and to be
// written (Z); the card write closes it with the totals read back (H).
#pragma once

#include <string>

#include "frame/exchange_row.h"
#include "frame/odbc.h"
#include "frame/person_row.h"
#include "frame/recordset.h"

namespace medsettle {

// Inserts the row; H totals 0, DWDM and DWXZDM 'a', DAC 'dac'.
void InsertCardExchange(Database &db, const ExchangeRow &row);
// The insert, for writes sent together (ExecuteTogether).
Query CardExchangeInsert(const ExchangeRow &row);

inline constexpr char kWriteReadBackSql[] =
    "update tbl_jzicxx set hzycs = ?, hfpljje = ?, htcljje = ?, hgwyljje = ?, htsbzlj = ? where id = ?";
inline constexpr char kCloseWithReadBackSql[] =
    "update tbl_jzicxx set BJ = 'Y', HZYCS = ?, HFPLJJE = ?, HTCLJJE = ?, HGWYLJJE = ?, HTSBZLJ = ? "
    "where ID = ?";

// Writes the person's totals as the card gave them back (PersonTotalsQuery,
// frame/person_row.h) into the row's H columns; `sql` is kWriteReadBackSql, or
// kCloseWithReadBackSql to set BJ 'Y' as well. Throws DbError.
void WriteReadBack(Database &db, const char *sql, int32_t id, const PersonRow &readBack);
Query ReadBackWrite(const char *sql, int32_t id, const PersonRow &readBack);

}  // namespace medsettle
