#include "text.h"

#include <iconv.h>
#include <locale.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace medsettle {
namespace {

// iconv with a fallback: where a sequence does not convert, `replacement`
// (or the input byte itself when empty) is emitted and the byte skipped.
std::string Convert(std::string_view in, const char *to, const char *from,
                    std::string_view replacement) {
  iconv_t cd = iconv_open(to, from);
  // An encoding iconv does not know leaves the text unconverted; ConvertExactly returns nullopt
  // here.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  std::vector<char> buf(in.size() * 4 + 16);
  char *src = const_cast<char *>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char *dst = buf.data();
    size_t room = buf.size();
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf.data(), dst - buf.data());
    if (r == static_cast<size_t>(-1)) {
      // The output buffer is full. What it held is already appended and src and left have moved
      // on, so the next round resumes with an empty buffer.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: skip one byte and go on.
      if (replacement.empty())
        out.push_back(*src);
      else
        out.append(replacement);
      ++src;
      --left;
      // Puts the converter back in its initial state, so the bytes after the skipped one are read
      // afresh.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

namespace {

// The C locale: the program that loads the library may have set a locale
// whose decimal point is a comma, and amounts go to the database, the card
// and the daily log with a point; a translated system reason would be in the
// locale's encoding inside a CP936 message. A constant made once, not state.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// This thread in the C locale while it lives (no change where it could not
// be made).
class InCLocale {
 public:
  InCLocale() : old_(CLocale() ? uselocale(CLocale()) : static_cast<locale_t>(0)) {}
  ~InCLocale() {
    if (old_) uselocale(old_);
  }
  InCLocale(const InCLocale &) = delete;
  InCLocale &operator=(const InCLocale &) = delete;

 private:
  locale_t old_;
};

}  // namespace

std::string VFormat(const char *format, va_list args) {
  const InCLocale numbers;
  va_list copy;
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(n);
  return out;
}

bool IsTrimSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Byte length of text without its trailing characters that match `drop`,
// walking forward so that a trail byte is never taken for a character.
template <typename Pred>
size_t KeptLength(std::string_view text, Pred drop) {
  size_t keep = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = (IsCp936Lead(c) && i + 1 < text.size()) ? 2 : 1;
    // keep moves past each character that must stay, so inner spaces survive: "A B " gives 3. A
    // double-byte character is kept whatever its second byte is.
    if (len == 2 || !drop(c)) keep = i + len;
    i += len;
  }
  return keep;
}

}  // namespace

std::string Utf8ToCp936(std::string_view utf8) { return Convert(utf8, "CP936", "UTF-8", "?"); }

std::string Cp936To(std::string_view cp936, const char *encoding) {
  return Convert(cp936, encoding, "CP936", "");
}

std::optional<std::string> ConvertExactly(std::string_view in, const char *from, const char *to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::vector<char> buf(in.size() * 4 + 16);
  char *src = const_cast<char *>(in.data());
  size_t left = in.size();
  bool ok = true;
  // Two phases: first the text, then one call without input that writes whatever the converter
  // still holds or needs to close its state. A full buffer repeats the current phase.
  for (bool flushing = false;;) {
    char *dst = buf.data();
    size_t room = buf.size();
    size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &room) : iconv(cd, &src, &left, &dst, &room);
    out.append(buf.data(), dst - buf.data());
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      ok = false;
      break;
    }
    if (flushing) break;
    flushing = true;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

std::string Format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = VFormat(format, args);
  va_end(args);
  return s;
}

bool ScaleExactly(double v, int decimals, ScaledValue &out) {
#ifndef __SIZEOF_INT128__
  // No 128-bit integers on this target: the callers take their exact slow
  // paths.
  (void)v;
  (void)decimals;
  (void)out;
  return false;
#else
  if (decimals < 0 || decimals > 19) return false;
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0x7ff) return false;
  // The double is m * 2^e, so |v| * 10^d is m * 10^d * 2^e.
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const uint64_t m = biased == 0 ? fraction : fraction | (uint64_t{1} << 52);
  const int e = (biased == 0 ? 1 : biased) - 1075;  // a subnormal has the least exponent
  if (e > 10) return false;
  using u128 = unsigned __int128;
  const u128 scaled = static_cast<u128>(m) * PowerOf10(decimals);  // below 2^117
  using Rest = ScaledValue::Rest;
  u128 whole = 0;
  Rest left = Rest::kBelowHalf;
  if (e >= 0) {
    whole = scaled << e;
  } else if (-e < 127) {  // else below 2^-10
    const int shift = -e;
    whole = scaled >> shift;
    const u128 rest = scaled - (whole << shift), half = static_cast<u128>(1) << (shift - 1);
    left = rest < half ? Rest::kBelowHalf : rest > half ? Rest::kAboveHalf : Rest::kHalf;
  }
  if (whole >> 64) return false;
  out = {static_cast<uint64_t>(whole), left};
  return true;
#endif
}

namespace {

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

}  // namespace

uint64_t PowerOf10(int n) { return kPow10[n]; }

namespace {

// The amounts' common case done in integers: printf rounds half to even on
// the exact value; the rest goes to std::to_chars.
bool AppendFixedExactly(std::string &out, double v, int decimals) {
  ScaledValue s;
  if (decimals > 9 || !ScaleExactly(v, decimals, s) || s.whole >= kPow10[19] - 1) return false;
  const uint64_t n = s.Rounded();
  char buf[32];
  char *end = buf + sizeof buf, *p = end;
  uint64_t whole = n / kPow10[decimals], part = n % kPow10[decimals];
  for (int i = 0; i < decimals; ++i, part /= 10) *--p = static_cast<char>('0' + part % 10);
  if (decimals > 0) *--p = '.';
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (std::signbit(v)) *--p = '-';  // printf keeps the sign of -0.0 and of what rounds to 0
  out.append(p, end);
  return true;
}

}  // namespace

void AppendFixed(std::string &out, double v, int decimals) {
  if (AppendFixedExactly(out, v, decimals)) return;
  char digits[128];
  const auto r = std::isfinite(v) ? std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, decimals)
                                  : std::to_chars_result{digits, std::errc::value_too_large};
  if (r.ec == std::errc{})
    out.append(digits, r.ptr);
  else
    out += Format("%.*f", decimals, v);  // inf, nan, or more digits than the buffer
}

std::string FixedText(double v, int decimals) {
  std::string out;
  AppendFixed(out, v, decimals);
  return out;
}

std::string FormatFromText(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = VFormat(format, args);
  va_end(args);
  return s;
}

void TrimRightOf(std::string &text) {
  // No trailing space: nothing to drop, whatever the bytes before it are.
  if (text.empty() || !IsTrimSpace(static_cast<unsigned char>(text.back()))) return;
  text.resize(KeptLength(text, IsTrimSpace));
}

std::string TrimRight(std::string_view text) {
  return std::string(text.substr(0, KeptLength(text, IsTrimSpace)));
}

std::string TrimLeft(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsTrimSpace(static_cast<unsigned char>(text[i]))) ++i;
  return std::string(text.substr(i));
}

std::string TrimRightSpaces(std::string_view text) {
  return std::string(text.substr(0, KeptLength(text, [](unsigned char c) { return c == ' '; })));
}

std::string TrimLeftSpaces(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return std::string(text.substr(i));
}

std::string SystemReason(int err) {
  return CLocale() ? strerror_l(err, CLocale()) : "error " + std::to_string(err);
}

namespace {
constexpr double kPowers10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
}  // namespace

double LeadingNumber(std::string_view text) {
  // A plain decimal ("-12.50") reads the same by std::from_chars, without
  // strtod's copy and its slow path; any other text (spaces, a sign '+', an
  // exponent, text after the number) as strtod reads it in the C locale,
  // whatever locale the program runs in.
  bool plain = !text.empty() && text.size() <= 32;
  bool digits = false, point = false;
  // Its digits as a whole number and how many follow the point: when both
  // are exact in a double, one division is the correctly rounded value.
  uint64_t whole = 0;
  int after = 0;
  bool exact = true;
  for (size_t i = 0; plain && i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      if (whole > (uint64_t{1} << 53) / 10) exact = false;
      whole = whole * 10 + static_cast<uint64_t>(c - '0');
      after += point;
    } else if (c == '.' && !point) {
      point = true;
    } else if (!(c == '-' && i == 0)) {
      plain = false;
    }
  }
  double value = 0;
  if (plain && digits && exact && whole <= (uint64_t{1} << 53) && after <= 22) {
    value = static_cast<double>(whole) / kPowers10[after];
    return text[0] == '-' ? -value : value;
  }
  if (plain && digits) {
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    if (read.ec == std::errc{} && read.ptr == text.data() + text.size()) return value;
  }
  // strtod needs a terminated text; amounts are short.
  std::string s(text);
  if (CLocale()) return strtod_l(s.c_str(), nullptr, CLocale());
  return std::strtod(s.c_str(), nullptr);
}

int32_t LeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsTrimSpace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // Steps over either sign but notes only the minus.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at 2147483648, one above INT32_MAX, lets "-2147483648" come out exactly, while the
    // positive value is cut to 2147483647 below. It also keeps value far from overflowing 64 bits
    // however many digits follow.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int32_t>(value);
}

std::string CutBytes(std::string_view text, size_t n) {
  if (text.size() <= n) return std::string(text);
  size_t i = 0;
  while (i < n) {
    size_t len = IsCp936Lead(static_cast<unsigned char>(text[i])) ? 2 : 1;
    // With n = 3 and two double-byte characters, i stops at 2, since the second would end at 4.
    if (i + len > n) break;
    i += len;
  }
  return std::string(text.substr(0, i));
}

}  // namespace medsettle

namespace medsettle {
std::string ToLowerAscii(std::string_view text) {
  std::string s(text);
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace medsettle

namespace medsettle {
std::string AmountSumText(std::string_view sum) {
  if (sum.empty()) return std::string();
  return FixedText(LeadingNumber(sum), 2);
}
}  // namespace medsettle

namespace medsettle {
std::string ScaledWholeNumber(std::string_view text) {
  const long l = static_cast<long>(text.size());
  const size_t dot = text.find('.');
  // A text without a point is scaled as if it stood just before the text.
  constexpr long kBeforeText = -1;
  const long p = dot == std::string_view::npos ? kBeforeText : static_cast<long>(dot);
  return FixedText(LeadingNumber(text) * std::pow(10.0, static_cast<double>(l - p + 1)), 0);
}
}  // namespace medsettle
