// tbl_jzicxx, the card-exchange row: its one row type, the one decoding of a
// result row into it, and the library's queries of it, each with the
// columns of its result in the order its select names them. The row is the
// hand-over between a settlement and the card: inserted with the totals
// before (Q) and to be written (Z), closed with the totals read back (H).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "money.h"
#include "recordset.h"

namespace medsettle {

struct ExchangeRow {
  int32_t id = 0;
  std::string bj = "N";
  std::string jzbj, jzh, tybz, scbm, dwdm, dwxzdm, ryxz, rybj, dac;
  Fen qfbz = 0;
  int32_t szjfnx = 0;
  int32_t qzycs = 0, zzycs = 0, hzycs = 0;
  CardTotals q, z, h;  // before, as written, as read back
};

// `other`: a column of the result that is not one of the table's (a count
// beside the row); the decoding passes over it.
enum class ExchangeColumn : uint8_t {
  id, bj, jzbj, jzh, tybz, scbm, dwdm, dwxzdm, ryxz, rybj, qfbz, szjfnx,
  qzycs, qfpljje, qtcljje, qgwyljje, qtsbzlj,
  zzycs, zfpljje, ztcljje, zgwyljje, ztsbzlj,
  hzycs, hfpljje, htcljje, hgwyljje, htsbzlj,
  dac, other,
};
using ExchangeColumns = std::span<const ExchangeColumn>;

// The current row of a result whose columns are `columns`, in order. Read
// at the end of data it is a database error (code 1026).
ExchangeRow DecodeExchange(CRecordsetEx &rs, ExchangeColumns columns);

// The newest exchange row of a settlement of the visit, when it is still
// pending. A settlement computed twice leaves an older 'N' row behind the one
// the card took: once the newest is written, that older row is no longer the
// visit's settlement, and paying it would charge the card a second time.
Query NewestPendingExchangeQuery(const std::string &bxh, const std::string &jzh, const std::string &jzbj);
inline constexpr ExchangeColumn kNewestPendingExchangeColumns[] = {
    ExchangeColumn::id,      ExchangeColumn::zzycs,    ExchangeColumn::zfpljje,
    ExchangeColumn::ztcljje, ExchangeColumn::zgwyljje, ExchangeColumn::ztsbzlj};

// A settlement's row `id`: whether it is closed, and its H columns.
Query ExchangeReadBackQuery(int32_t id);
inline constexpr ExchangeColumn kExchangeReadBackColumns[] = {
    ExchangeColumn::bj,      ExchangeColumn::hzycs,    ExchangeColumn::hfpljje,
    ExchangeColumn::htcljje, ExchangeColumn::hgwyljje, ExchangeColumn::htsbzlj};

// The refunds' rows of an outpatient visit, newest first: whether closed.
Query RefundExchangesQuery(const std::string &bxh, const std::string &jzh);
inline constexpr ExchangeColumn kRefundExchangesColumns[] = {ExchangeColumn::bj};

// The newest pending refund row of an outpatient visit (no row: id 0).
Query PendingRefundExchangeQuery(const std::string &bxh, const std::string &jzh);
inline constexpr ExchangeColumn kPendingRefundExchangeColumns[] = {ExchangeColumn::id};

}  // namespace medsettle
