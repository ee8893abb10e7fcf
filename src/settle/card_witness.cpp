/*
 * Predicts the card state a write should leave and judges from the state found on a card whether
 * that write happened. Amounts are whole fen throughout, so states can be compared for exact
 * equality.
 */
#include "card_witness.h"

#include <cmath>

#include "card/card_decode.h"
#include "frame/text.h"

namespace medsettle {

CardState CardStateOf(const std::vector<std::string> &f) {
  auto field = [&](size_t i) { return i < f.size() ? std::string_view(f[i]) : std::string_view(); };
  auto fen = [&](size_t i) { return std::llround(FenValue(field(i))); };
  CardState s;
  s.balance = fen(kFieldBalance);
  s.special = fen(kFieldSpecialTotal);
  s.civil = fen(kFieldCivilTotal);
  s.admissions = LeadingInt(field(kFieldAdmissions));
  s.pooled = fen(kFieldPooledTotal);
  s.invoice = fen(kFieldInvoiceTotal);
  return s;
}

CardState Apply(const CardState &before, const CardEffect &e) {
  CardState after = before;
  after.special = e.special;
  after.civil = e.civil;
  after.pooled = e.pooled;
  after.invoice = e.invoice;
  if (e.admissions) after.admissions = *e.admissions;
  // The debit comes off the absolute balance when one is given, else off the earlier one: 10000
  // fen with a debit of 2500 leaves 7500.
  after.balance = (e.balance ? *e.balance : before.balance) - e.debit;
  return after;
}

Verdict Witness(const std::string &kh, const CardState &before, const CardState &after, const std::string &cardKh,
                const CardState &card) {
  if (cardKh != kh) return Verdict::OtherCard;
  // This test must precede the next: a write that changes nothing would otherwise pass as written
  // on a card that was never touched.
  if (after == before) return Verdict::NotWritten;
  if (card == after) return Verdict::Written;
  if (card == before) return Verdict::NotWritten;
  // The card matches neither state, so something else has changed it or the write arrived in part.
  return Verdict::Undecided;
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
