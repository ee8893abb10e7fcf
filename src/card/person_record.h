// The insured person's row of tbl_brxx, overwritten from every card read:
// the card is the master copy of the person's data and totals.
#pragma once

#include "card_decode.h"
#include "frame/recordset.h"

namespace medsettle {

// The look-up of the card's rows (bxh, jgbm): only whether there is one
// matters (PersonRowFound on its result).
Query PersonRowQuery(const CardRecord &card);
bool PersonRowFound(CRecordsetEx &rs);
// Updates every row of the card's (bxh, jgbm) where the look-up found one,
// else inserts one, then commits the open transaction (and with it whatever
// the caller left pending) and begins the next; the statement and the
// commit in one round trip where the driver takes them together. The
// contact columns, which the card does not hold, become "" in an inserted
// row and " " in an updated one. Throws DbError; nothing is rolled back.
// With `after`, committed ahead of its queries, in their message where the
// driver takes it (QueryBatch::ExecuteAndCommitFirst).
void StorePersonRecord(const CardRecord &card, bool rowFound, QueryBatch *after = nullptr);

}  // namespace medsettle
