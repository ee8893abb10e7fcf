// The insured person's row of tbl_brxx, overwritten from every card read:
// the card is the master copy of the person's data and totals.
#pragma once

#include "card_decode.h"

namespace medsettle {

// Updates every row of the card's (bxh, jgbm), or inserts one when there is
// none, then commits the open transaction (and with it whatever the caller
// left pending) and begins the next. The contact columns, which the card
// does not hold, become "" in an inserted row and " " in an updated one.
// Throws DbError; nothing is rolled back.
void StorePersonRecord(const CardRecord &card);

}  // namespace medsettle
