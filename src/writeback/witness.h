// The witness of a card write, and what a retry does about an open one: one
// function for the library's retry, `medsettle pending` and the day report,
// so that they give one verdict for the same card and rows. Plain values
// only: the command decides as the library does without its context.
#pragma once

#include <string>
#include <vector>

#include "writeback/intent.h"

namespace medsettle {

// The card state its fields show, as the layout cut them (a missing field
// counts as 0).
CardState CardStateOf(const std::vector<std::string> &fields);

enum class Verdict { Written, NotWritten, OtherCard, Undecided };
// Whether the card now in the reader (`cardKh`, `card`) shows the write of
// `intent`: it must be the intent's card, and show every value the write
// sets as it is after the write (written) or as it was before (not written).
// Anything else, or a write that changes nothing the card shows, cannot be
// decided from the card.
Verdict Witness(const CardIntent &intent, const std::string &cardKh, const CardState &card);

// What the rows of the visit say of the write.
enum class RowsState {
  Open,      // nothing of the write is committed
  Recorded,  // committed as written; the read-back into the exchange row is left
  Closed,    // complete
};

enum class Next {
  NeedCard,      // the rows cannot tell: the card must be read
  WriteAgain,    // the card does not have it: the export writes it (once)
  CompleteRows,  // the card has it: the rows are completed, the card not written again
  ReadBack,      // only the read-back is left
  Finished,      // nothing left: the earlier call did it all; the export answers 1
  Refuse,        // another card, or the card cannot decide: nothing written
};
struct Decision {
  Next next = Next::NeedCard;
  Verdict verdict = Verdict::Undecided;  // where the card was asked
};
// `card` null: not read (yet).
struct CardReading {
  std::string kh;
  CardState state;
};
// The rows decide where they tell; then the reader's own answer where the
// journal has it (Called); only then the card, read for it.
Decision Decide(const CardIntent &intent, RowsState rows, const CardReading *card);

const char *VerdictName(Verdict v);

}  // namespace medsettle
