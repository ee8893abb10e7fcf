// What the insurer's rows say of an open card write, read alike by the
// library's retry and by `medsettle pending` (writeback/witness.h decides).
#pragma once

#include <cstdint>
#include <string>

#include "frame/odbc.h"
#include "writeback/witness.h"

namespace medsettle {

// A settlement's exchange row `id`: pending; closed with its H columns
// still 0 (the read-back left); or complete.
RowsState SettlementRows(Database &db, int32_t id);
// A refund of the outpatient visit: no reversal yet; the reversal with its
// exchange row pending (the read-back left); or complete.
RowsState RefundRows(Database &db, const std::string &bxh, const std::string &jzh);
inline RowsState RowsOf(Database &db, const CardIntent &x) {
  return x.call == CardCall::Mod ? RefundRows(db, x.bxh, x.jzh) : SettlementRows(db, x.xid);
}

}  // namespace medsettle
