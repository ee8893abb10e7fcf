#include "witness.h"

#include <cmath>

#include "card/card_decode.h"
#include "frame/text.h"

namespace medsettle {

CardState CardStateOf(const std::vector<std::string> &f) {
  auto field = [&](size_t i) { return i < f.size() ? std::string_view(f[i]) : std::string_view(); };
  auto fen = [&](size_t i) { return static_cast<Fen>(std::llround(FenValue(field(i)))); };
  CardState s;
  s.grzhje = fen(kFieldBalance);
  s.totals.tsbzljje = fen(kFieldSpecialTotal);
  s.totals.gwyljje = fen(kFieldCivilTotal);
  s.zycs = LeadingInt(field(kFieldAdmissions));
  s.totals.tcljzfje = fen(kFieldPooledTotal);
  s.totals.fpje = fen(kFieldInvoiceTotal);
  return s;
}

namespace {

// The values the witness compares: the balance only where it is the card's.
bool Shows(const CardState &card, const CardState &expected) {
  if (expected.grzhjeKnown && card.grzhje != expected.grzhje) return false;
  return card.zycs == expected.zycs && card.totals == expected.totals;
}

}  // namespace

Verdict Witness(const CardIntent &x, const std::string &cardKh, const CardState &card) {
  if (cardKh != x.kh) return Verdict::OtherCard;
  CardState before = x.before, after = x.after;
  before.grzhjeKnown = after.grzhjeKnown = x.before.grzhjeKnown && x.after.grzhjeKnown;
  // A write that changes nothing the card shows leaves no trace to find.
  if (Shows(after, before)) return Verdict::Undecided;
  if (Shows(card, after)) return Verdict::Written;
  if (Shows(card, before)) return Verdict::NotWritten;
  return Verdict::Undecided;
}

Decision Decide(const CardIntent &x, RowsState rows, const CardReading *card) {
  if (rows == RowsState::Closed) return {Next::Finished, Verdict::Written};
  if (rows == RowsState::Recorded) return {Next::ReadBack, Verdict::Written};
  if (!card) return {Next::NeedCard, Verdict::Undecided};
  // The reader said it took the write (its answer is on record): that is
  // the outcome, whatever the card shows now; the card must be that one,
  // for the read-back that follows.
  if (x.state == WriteState::Called && x.rc >= 0)
    return card->kh == x.kh ? Decision{Next::CompleteRows, Verdict::Written}
                            : Decision{Next::Refuse, Verdict::OtherCard};
  const Verdict v = Witness(x, card->kh, card->state);
  switch (v) {
    case Verdict::Written:
      return {Next::CompleteRows, v};
    case Verdict::NotWritten:
      return {Next::WriteAgain, v};
    default:
      return {Next::Refuse, v};
  }
}

const char *VerdictName(Verdict v) {
  switch (v) {
    case Verdict::Written:
      return "written";
    case Verdict::NotWritten:
      return "not written";
    case Verdict::OtherCard:
      return "other card";
    case Verdict::Undecided:
      break;
  }
  return "undecided";
}

}  // namespace medsettle
