// The card's fields by number and the reader's areas: one list for the
// library that decodes the card, the reader emulator that writes it and the
// command that shows and sets it. Field i is cut by the i-th row of tbl_ick
// in ascending xh; the numbers not named here (6, 8, 11, 13, 14) are spare.
#pragma once

#include <cstddef>
#include <cstdint>

namespace medsettle {

enum CardField : int {
  kFieldName = 0,             // xm, CP936 as hex pairs
  kFieldInsuranceNumber = 1,  // bxh
  kFieldSex = 2,              // xb
  kFieldBirth = 3,            // csny
  kFieldEthnicity = 4,        // mz
  kFieldFlags = 5,            // cbxz, eight flags as two hex digits
  kFieldPeriod = 7,           // jzny, the carry-over year and month
  kFieldOrganisation = 9,     // jgbm, CP936 as hex pairs
  kFieldIdCard = 10,          // sfzh, ends before a "B"
  kFieldCategory = 12,        // ryxz
  kFieldMonths = 15,          // cbny, hex
  kFieldEnrolled = 16,        // cbsj
  kFieldSpecialTotal = 17,    // tsbzljje, fen
  kFieldEmployer = 18,        // dwmc, CP936 as hex pairs
  kFieldCivilTotal = 19,      // gwyljje, fen
  kFieldAdmissions = 20,      // zycs
  kFieldPooledTotal = 21,     // tcljzfje, fen
  kFieldInvoiceTotal = 22,    // fpje, fen
  kFieldLastTime = 23,        // the last purchase, yyyymmddhhmmss
  kFieldBalance = 24,         // grzhje, fen
  kFieldsUsed = 25,           // fields from here on mean nothing
};

// How a field's card text holds its value.
enum class FieldKind {
  kText,     // plain text, space padded
  kGbkHex,   // CP936 bytes as uppercase hex pairs, padded with "20"
  kFlags,    // eight '0'/'1' flags as two hex digits
  kIdCard,   // text ended by "B"
  kHexInt,   // a whole number in uppercase hex, zero padded
  kInt,      // a whole number in decimal, zero padded
  kFen,      // an amount in fen, decimal, zero padded
};

constexpr FieldKind KindOf(size_t field) {
  switch (field) {
    case kFieldName: case kFieldOrganisation: case kFieldEmployer: return FieldKind::kGbkHex;
    case kFieldFlags: return FieldKind::kFlags;
    case kFieldIdCard: return FieldKind::kIdCard;
    case kFieldMonths: return FieldKind::kHexInt;
    case kFieldAdmissions: return FieldKind::kInt;
    case kFieldSpecialTotal: case kFieldCivilTotal: case kFieldPooledTotal: case kFieldInvoiceTotal:
    case kFieldBalance: return FieldKind::kFen;
    default: return FieldKind::kText;
  }
}

// A layout has at most this many rows, a field at most this many characters.
inline constexpr size_t kMaxCardFields = 30;
inline constexpr int32_t kMaxFieldLength = 60;

// Every reader call's time-out, in seconds.
inline constexpr int32_t kReaderTimeout = 15;
// The areas handed to the reader, the terminator included (comm.h).
inline constexpr size_t kStatusArea = 4;
inline constexpr size_t kCardNumberArea = 20;
inline constexpr size_t kCardDataArea = 328;
inline constexpr size_t kResultArea = 12;
inline constexpr size_t kLongResultArea = 16;

}  // namespace medsettle
