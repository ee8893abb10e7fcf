// The witness of a card write: whether the card in the reader shows a write
// whose card state before and after were recorded. Plain values only, so
// that `medsettle pending` decides as the library does.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace medsettle {

// The card values a write sets or keeps, as the card holds them (fen; the
// admissions count).
struct CardState {
  long long balance = 0, special = 0, civil = 0, admissions = 0, pooled = 0, invoice = 0;
  bool operator==(const CardState &) const = default;
};

// What the write does to the card: Purchase debits the balance and sets the
// totals (and, for a stay, the admissions); Mod sets the totals and the
// balance.
struct CardEffect {
  long long special = 0, civil = 0, pooled = 0, invoice = 0;
  std::optional<long long> admissions;
  std::optional<long long> balance;  // absolute
  long long debit = 0;
};
CardState Apply(const CardState &before, const CardEffect &effect);

// The state shown by a card's fields as the layout cut them (a missing
// field counts as 0).
CardState CardStateOf(const std::vector<std::string> &fields);

enum class Verdict { Written, NotWritten, OtherCard, Undecided };
// Whether a write to card `kh` from `before` to `after` reached the card now
// in the reader (`cardKh`, `card`). A write that changes nothing the card
// shows counts as not written: doing it again is harmless.
Verdict Witness(const std::string &kh, const CardState &before, const CardState &after, const std::string &cardKh,
                const CardState &card);
const char *VerdictName(Verdict v);

}  // namespace medsettle
