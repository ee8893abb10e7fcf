// ic_read: reads the insured person's card, refuses a blacklisted card,
// carries a card of an earlier period over, brings the person's row up to
// date and remembers the card as the last card read (SettleContext.cardBxh).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "card_decode.h"
#include "frame/outcome.h"
#include "frame/recordset.h"

namespace medsettle {

// The dummy insurance number of a desk without a card reader (com 0).
inline constexpr char kNoReaderBxh[] = "111111111111111111";

// The ten items in ic_read's output order: bxh, xm, sfzh, jgbm, xb, csny,
// dwmc, ryxz, cbxz, grzhje. `count` is how many were produced: 10 on a card
// read, 1 (the dummy bxh) without a reader, 0 on failure. Every item is
// shorter than kCardItemRoom bytes.
struct CardReadItems {
  std::array<std::string, 10> items;
  size_t count = 0;
};

// The card a card write expects in the reader when it reads it back: the
// card number its intent holds and the person's row (bxh, jgbm).
struct ExpectedCard {
  std::string kh, bxh, jgbm;
};

// The reads a card read begins with, in one batch: the hospital code, and
// with a reader the card layout and the annual row; where a card is
// expected, its blacklist and its person's row as well, which are used where
// the card read shows that card and person (else they are looked up after
// it, as in a plain read). A card write's read-back commits its rows ahead
// of them (QueryBatch::ExecuteAndCommitFirst).
struct CardReadQueries {
  CardReadQueries(Database &db, const ExpectedCard *expected);
  QueryBatch batch;
  QueryBatch::Handle hospital, layout, blacklist, person, annual;
  bool early = false;
  ExpectedCard expected;
};

// The work of ic_read. 1 read (or no reader); -400 no hospital code, card
// layout or annual parameter row; -500 blacklisted; -300 the annual row's
// code does not verify; -1 the card needs the carry-over and the card-data
// server is not enabled; 101 the server reports the account lost or missing;
// a negative reader result as it came. A database error is thrown (the
// export's boundary makes it -200). Any result but 1 leaves cardBxh as it
// was, and `items` empty unless an exception passed.
Outcome ReadCard(CardReadItems &items);
// The same from reads made beforehand; the person's row is written and
// committed ahead of `afterStore`'s queries where there is one
// (QueryBatch::ExecuteAndCommitFirst): a card write's read-back reads the
// totals after it there.
Outcome ReadCard(CardReadItems &items, CardReadQueries &reads, QueryBatch *afterStore);

// ReadCard, then a plain copy of the items into the caller's buffers (each
// at least kCardItemRoom bytes; a null one is not written), only on 1.
Outcome IcRead(char *const outputs[10]);

// ReadCard from `reads` into items of its own, for the exports that read
// the card again after changing it so that the person's row follows the
// card. A database error is its text (shown, not stored) and -200, as a
// read of its own would be.
Outcome IcReadScratch(CardReadQueries &reads, QueryBatch *afterStore);

}  // namespace medsettle
