/*
 * Reads how far an open card write got, as the RowsState that Decide weighs before asking for the
 * card. A settlement is judged by its exchange row, a refund by its reversal first.
 */
#include "open_rows.h"

#include "frame/exchange_row.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "frame/visit_row.h"

namespace medsettle {

RowsState SettlementRows(Database &db, int32_t id) {
  const Query q = ExchangeReadBackQuery(id);
  CRecordsetEx rs(db);
  rs.OpenSql(q.sql, q.values);
  if (rs.IsEOF()) return RowsState::Open;
  const ExchangeRow x = DecodeExchange(rs, kExchangeReadBackColumns);
  if (x.bj != "Y") return RowsState::Open;
  // One nonzero value suffices: hzycs 0 with one nonzero total is Closed.
  return x.hzycs != 0 || x.h != CardTotals{} ? RowsState::Closed : RowsState::Recorded;
}

RowsState RefundRows(Database &db, const std::string &bxh, const std::string &jzh) {
  const Query reversals = VisitReversalsQuery(bxh, jzh);
  CRecordsetEx rs(db);
  rs.OpenSql(reversals.sql, reversals.values);
  const bool reversed = !rs.IsEOF() && LeadingInt(ColumnText(rs, 0)) > 0;
  rs.Close();
  if (!reversed) return RowsState::Open;
  const Query exchanges = RefundExchangesQuery(bxh, jzh);
  rs.OpenSql(exchanges.sql, exchanges.values);
  // The reversal exists here, so a missing exchange row still gives Recorded, never Open.
  return !rs.IsEOF() && DecodeExchange(rs, kRefundExchangesColumns).bj == "Y" ? RowsState::Closed
                                                                               : RowsState::Recorded;
}

}  // namespace medsettle
