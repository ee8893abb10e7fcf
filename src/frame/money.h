// Money as the card holds it: whole fen in one integer type, with one rule
// from the yuan the settlements compute in (the nearest fen, a tie to the
// even one: what "%.0f" of yuan x 100 prints, and so what the card gets).
// The four accumulated totals a card carries are one struct, named as the
// settlements name them (docs/glossary.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace medsettle {

using Fen = int64_t;

// The rule. A value beyond +-9e15 fen (or not a number) is held at that
// bound, which no card field takes: the texts refuse it.
Fen FenOfYuan(double yuan);
// An amount text (its leading number, as the library reads every amount).
Fen FenOfText(std::string_view yuan);
double YuanOf(Fen fen);
// "%.2f" of the amount: "-1.05", "0.00".
std::string YuanText(Fen fen);
// "%08.0f" of the fen: eight digits zero-padded, wider when it needs to be.
std::string Fen8(Fen fen);
// Whether Fen8 gives exactly eight characters (a card field's room).
bool FitsEight(Fen fen);

struct CardTotals {
  Fen fpje = 0;      // accumulated invoice amount
  Fen tcljzfje = 0;  // accumulated pooled-fund payments
  Fen gwyljje = 0;   // accumulated civil-servant amount
  Fen tsbzljje = 0;  // accumulated special-disease amount
  bool operator==(const CardTotals &) const = default;
};

}  // namespace medsettle
