// The two texts a card write hands to the reader, each a type with one
// builder (Text) and one parser (Parse): the journal keeps the text, and a
// retry, `medsettle pending` and the audit read it back by the same rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frame/money.h"

namespace medsettle {

// ic_write's card-record text for Purchase: record_head1, record_head2 and
// the card number (the lead), then the special-disease and civil-servant
// totals, record_amount, the admissions ("00" for an outpatient visit,
// else "%02d"), the pooled-fund and invoice totals, each "%08.0f" of fen,
// and the settlement time (14 digits).
struct PurchaseRecord {
  std::string lead;
  CardTotals after;
  Fen recordAmount = 0;
  bool outpatient = true;
  int32_t zycs = 0;  // written for a stay only
  std::string time;  // yyyymmddhhmmss
  std::string Text() const;
  // Whether every amount takes its eight characters (and the admissions
  // their two): a wider one would shift the fields the card reads.
  bool Fits() const;
  // The lead is what precedes the fixed tail; nullopt when the text does
  // not end in one.
  static std::optional<PurchaseRecord> Parse(const std::string &text, bool outpatient);
};

// mz_ty's card-update text for Mod: the card number, then the special-
// disease, civil-servant, pooled-fund and invoice totals and the balance,
// each "%08.0f" of fen (absolute values: the card is set to them).
struct ModUpdate {
  std::string kh;
  CardTotals after;
  Fen grzhje = 0;
  std::string Text() const;
  bool Fits() const;
  static std::optional<ModUpdate> Parse(const std::string &text);
};

// The longest text a card write hands to the reader (what the journal and
// the central table keep whole).
inline constexpr size_t kMaxCardWriteText = 400;

}  // namespace medsettle
