#include "card_witness.h"

namespace medsettle {

CardState Apply(const CardState &before, const CardEffect &e) {
  CardState after = before;
  after.special = e.special;
  after.civil = e.civil;
  after.pooled = e.pooled;
  after.invoice = e.invoice;
  if (e.admissions) after.admissions = *e.admissions;
  after.balance = (e.balance ? *e.balance : before.balance) - e.debit;
  return after;
}

Verdict Witness(const std::string &kh, const CardState &before, const CardState &after, const std::string &cardKh,
                const CardState &card) {
  if (cardKh != kh) return Verdict::OtherCard;
  if (after == before) return Verdict::NotWritten;
  if (card == after) return Verdict::Written;
  if (card == before) return Verdict::NotWritten;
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
