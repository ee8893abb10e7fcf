// Text helpers: CP936 conversion, printf-style formatting, trimming and the
// "leading numeric part" reading that every amount goes through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace medsettle {

// Converts UTF-8 to CP936 (GBK). Characters without a CP936 form become '?'.
std::string Utf8ToCp936(std::string_view utf8);
// Converts CP936 to the given iconv encoding name; bytes that do not convert
// are copied as they are.
std::string Cp936To(std::string_view cp936, const char *encoding);
// Converts between two iconv encoding names; nullopt when either is unknown
// or some part of the text has no form in `to`.
std::optional<std::string> ConvertExactly(std::string_view text, const char *from, const char *to);

// The operator messages live in the source as UTF-8 and are converted once.
#define MEDSETTLE_CP936(utf8)                                                   \
  ([]() -> const std::string & {                                               \
    static const std::string converted = ::medsettle::Utf8ToCp936(utf8);       \
    return converted;                                                          \
  }())

// snprintf into a std::string.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The system's reason for errno `err`, in English whatever locale the
// program set (it goes into CP936 messages).
std::string SystemReason(int err);
// Format("%.*f", decimals, v) as the C locale prints it (its point is '.'
// whatever the caller's locale; with no decimals the same in any locale),
// without printf's parsing: std::to_chars; appended to out.
void AppendFixed(std::string &out, double v, int decimals);
// |v| * 10^decimals (decimals 0 to 19) as its whole part and how what is
// left compares with one half, exactly; false where the whole part would
// not fit in 64 bits (or v is not finite).
struct ScaledValue {
  enum class Rest { kBelowHalf, kHalf, kAboveHalf };
  uint64_t whole;
  Rest rest;
  // Rounded half to even, as printf rounds.
  uint64_t Rounded() const { return whole + (rest == Rest::kAboveHalf || (rest == Rest::kHalf && (whole & 1))); }
};
bool ScaleExactly(double v, int decimals, ScaledValue &out);
// 10^n for n from 0 to 19.
uint64_t PowerOf10(int n);
std::string FixedText(double v, int decimals);
// Same, with a format that is only known at run time (a converted message).
std::string FormatFromText(const char *format, ...);
template <typename... Args>
std::string FormatRuntime(const std::string &format, Args... args) {
  return FormatFromText(format.c_str(), args...);
}

// Removes trailing spaces, tabs, line feeds, vertical tabs, form feeds and
// carriage returns without splitting a double-byte CP936 character.
std::string TrimRight(std::string_view text);
// The same, in place.
void TrimRightOf(std::string &text);
// Removes leading white space of the same kinds.
std::string TrimLeft(std::string_view text);
// Removes trailing spaces only (the card fields' rule).
std::string TrimRightSpaces(std::string_view text);
std::string TrimLeftSpaces(std::string_view text);

// The leading numeric part of a text as a double (atof rule): leading white
// space, an optional sign, digits with an optional decimal point and exponent;
// no number at all gives 0.
double LeadingNumber(std::string_view text);
// An optional sign followed by decimal digits after leading white space; no
// digits gives 0. Saturates instead of overflowing.
int32_t LeadingInt(std::string_view text);

// True when the byte starts a double-byte CP936 character.
inline bool IsCp936Lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// The first n bytes of text, shortened by one when the cut would fall inside
// a double-byte character.
std::string CutBytes(std::string_view text, size_t n);

}  // namespace medsettle

namespace medsettle {
// ASCII lower-casing (column and table names).
std::string ToLowerAscii(std::string_view text);
}  // namespace medsettle

namespace medsettle {
// A sum over amount columns with the two decimals that PostgreSQL and SQL
// Server print and SQLite drops ("5.6" → "5.60"); an empty text (the sum of
// no rows) stays empty.
std::string AmountSumText(std::string_view sum);
}  // namespace medsettle

namespace medsettle {
// A decimal column's text as the scaled whole number that row codes cover:
// its leading number times 10^(L-P+1), L the text's length and P the position
// of its '.' (-1 without one), printed with "%.0f".
std::string ScaledWholeNumber(std::string_view text);
}  // namespace medsettle
