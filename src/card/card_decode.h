// Cutting the card's data text into fields by the tbl_ick layout and decoding
// them into the card record. Pure functions over 8-bit CP936 text.
//
// Hexadecimal fields are uppercase only. A digit's value is its byte value
// (0 to 255) minus 48, and 7 less again when that exceeds 9: "0"-"9" and
// "A"-"F" give 0 to 15, anything else some other value (lowercase "a" gives
// 42) and is decoded with that value, never skipped. This is the rule
// `medsettle card show` decodes with as well.
//
// Bounds, whatever the card or the table holds:
//  - at most kMaxCardFields layout rows are read; further rows are ignored
//    (only fields 0 to 24 mean anything);
//  - a field is at most kMaxFieldLength characters: a longer length is cut
//    to that;
//  - amounts are read from their leading decimal part without an exponent,
//    so that no card text can make an amount of hundreds of digits.
// With these, every item ic_read hands out fits in kCardItemRoom bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card_fields.h"
#include "cbxz.h"

namespace medsettle {

inline constexpr size_t kDecodedCardFields = kFieldsUsed;
// The room of each ic_read output, the terminator included.
inline constexpr size_t kCardItemRoom = 65;

// The value of one hexadecimal digit character by the rule above.
int HexDigitValue(char c);
// One byte per digit pair, high digit first, kept to 8 bits; ends before the
// first zero byte. An unpaired last digit is ignored.
std::string HexToBytes(std::string_view hex);
// Four "0"/"1" per digit, most significant first (the low four bits of the
// digit's value).
std::string HexToBits(std::string_view hex);
// value * 16 + digit from the first digit to the last, in 32 bits
// (wrapping); an empty text gives 0.
int32_t HexToInt(std::string_view hex);

// A start below 0 counts as 0, a negative length as 0, a length above
// kMaxFieldLength as kMaxFieldLength; a start at or beyond the end gives an
// empty field; a length that runs past the end stops there.
std::string CutCardField(std::string_view text, int32_t start, int32_t length);

// One tbl_ick row: start (qswz) and length (cd).
struct CardFieldSpan {
  int32_t start = 0;
  int32_t length = 0;
};
// Field i is cut by span i; at most kMaxCardFields spans are used.
std::vector<std::string> CutCardFields(std::string_view data, const std::vector<CardFieldSpan> &spans);

// An amount field in fen: leading white space, an optional sign, digits with
// an optional decimal point; anything from the first other character on is
// ignored (no digits, or more than a double holds: 0).
double FenValue(std::string_view text);
// fen * 0.01 with "%.2f".
std::string FenToYuan(std::string_view fen);
// fen * 0.01 with "%9.2f", leading spaces removed.
std::string FenToYuanTrimmed(std::string_view fen);

// The text before the first `c` at or after the second character (never
// inside a double-byte character); the whole text when there is none.
std::string CutBeforeChar(std::string_view text, char c);

// Field `index`'s value as the card record holds it, from its cut text:
// names and the employer as CP936 text, the flags as eight "0"/"1", numbers
// in decimal, amounts in yuan; the ethnicity and the carry-over period as
// cut, other texts without trailing spaces. The one rule of ic_read and of
// `medsettle card show`.
std::string DecodeCardField(size_t index, std::string_view cut);

// The card read and decoded: names as in tbl_brxx.
struct CardRecord {
  std::string kh;        // card number as GetNew gave it
  std::string xm;        // 0
  std::string bxh;       // 1
  std::string xb;        // 2
  std::string csny;      // 3
  std::string mz;        // 4, as cut
  std::string cbxz;      // 5, eight flags
  std::string jzny;      // 7, the card's carry-over period, as cut
  std::string jgbm;      // 9
  std::string sfzh;      // 10
  std::string ryxz;      // 12
  int32_t cbny = 0;      // 15
  std::string cbsj;      // 16
  std::string tsbzljje;  // 17, yuan
  std::string dwmc;      // 18
  std::string gwyljje;   // 19, yuan
  int32_t zycs = 0;      // 20
  std::string tcljzfje;  // 21, yuan
  std::string fpje;      // 22, yuan
  std::string grzhyeField;  // 24 as cut (fen), for the server requests
  std::string grzhje;    // 24, yuan

  // The last flag of cbxz (0 when there is none): '1' lets the card-data
  // server take part.
  char LastFlag() const { return CbxzLastFlag(cbxz); }
};

// Fields 0 to 24 decoded; a missing field is empty.
CardRecord DecodeCardRecord(const std::string &cardNumber, const std::vector<std::string> &fields);
// The form the record is stored and handed out in: xm at most 8 bytes, cbxz
// at most 8 flags, texts without trailing spaces, amounts without leading
// spaces.
void FinishCardRecord(CardRecord &card);

// The card-data server request of the carry-over and the balance: hospital
// code, "0001", card number, eight characters of the balance field, period.
std::string CardServerRequest(const std::string &yydm, const std::string &kh,
                              const std::string &balanceField, const std::string &period);
// The refund's request (operation code 3): the card amount in whole fen as
// the eight characters of the balance field, and six zeros for the period.
// nullopt for an amount that needs more than eight characters: cut, or sent
// wider, the server would read another amount.
std::optional<std::string> RefundRequest(const std::string &yydm, const std::string &kh, double yuan);
// EraseInfo's request: card number, the new period, "00000000".
std::string EraseRequest(const std::string &kh, const std::string &period);

}  // namespace medsettle
