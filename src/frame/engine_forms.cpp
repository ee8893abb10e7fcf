#include "engine_forms.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>

#include "text.h"

namespace medsettle {
namespace {

constexpr char kPageCache[] = "PRAGMA cache_size = -";
constexpr char kDatabaseList[] = "PRAGMA database_list";

// What the engine rounds to itself, or a column without a declared scale.
constexpr int kEngineRounds = -1;

int DeclaredScale(Database &db, const char *table, const char *column) {
  if (!db.isSQLite()) return kEngineRounds;
  const auto [precision, scale] = db.DeclaredNumeric(table, column);
  return precision > 0 ? scale : kEngineRounds;
}

}  // namespace

std::string PageCacheStatement(const Database &db, int kib) {
  return db.isSQLite() ? kPageCache + std::to_string(kib) : std::string();
}

std::string DatabaseFilesQuery(const Database &db) { return db.isSQLite() ? kDatabaseList : std::string(); }

std::string SnapshotStatement(const Database &db) {
  return db.isPostgreSQL() ? "set transaction isolation level repeatable read" : std::string();
}

std::string StoredExpression(Database &db, const std::string &expr, const char *table, const char *column) {
  const int scale = DeclaredScale(db, table, column);
  return scale < 0 ? expr : "round(" + expr + ", " + std::to_string(scale) + ")";
}

Param StoredNumber(Database &db, double value, const char *table, const char *column) {
  const int scale = DeclaredScale(db, table, column);
  return Param::Double(scale < 0 ? value : RoundAsDecimalColumn(value, scale));
}

namespace {

// The same in integers for amounts from 10^-4 to 10^15: the 15 digits are
// those of |value| * 10^d with d such that the exact product lies in
// [10^14, 10^15), rounded half to even as printing rounds them.
std::optional<double> RoundExactlyAsDecimalColumn(double value, int scale) {
  constexpr uint64_t kLow = 100000000000000ull, kHigh = 1000000000000000ull;
  const double a = std::fabs(value);
  if (!(a >= 1e-4 && a < 1e15)) return std::nullopt;
  int d = 15;
  if (a >= 1) {
    for (uint64_t whole = static_cast<uint64_t>(a); whole != 0; whole /= 10) --d;
  }
  ScaledValue s{};
  for (; d <= 19; ++d)
    if (!ScaleExactly(a, d, s) || s.whole >= kLow) break;
  if (d > 19 || s.whole < kLow || s.whole >= kHigh) return std::nullopt;
  uint64_t digits = s.Rounded();
  if (digits == kHigh) {  // 9.99..95 printed as 1.00..0 with the next exponent
    digits = kLow;
    --d;
  }
  if (scale >= d) return value;
  const int dropped = d - scale;
  if (dropped > 15) return 0.0;
  uint64_t units = digits / PowerOf10(dropped);
  if (digits % PowerOf10(dropped) >= 5 * PowerOf10(dropped - 1)) ++units;
  if (units == 0) return 0.0;
  // Both exact in a double: the quotient is the double nearest the decimal.
  const double magnitude = static_cast<double>(units) / static_cast<double>(PowerOf10(scale));
  return value < 0 ? -magnitude : magnitude;
}

}  // namespace

double RoundAsDecimalColumn(double value, int scale) {
  if (!std::isfinite(value) || scale < 0 || scale > 15) return value;
  if (const std::optional<double> r = RoundExactlyAsDecimalColumn(value, scale)) return *r;
  // The 15 significant digits a driver sends, then the decimal rounding a
  // server makes of them: 0.125 goes to 0.13, where rounding the double
  // itself gives 0.12.
  char sent[64];
  const auto printed = std::to_chars(sent, sent + sizeof sent - 1, value, std::chars_format::scientific, 14);
  if (printed.ec != std::errc{}) return value;
  *printed.ptr = '\0';
  const char *e = std::strchr(sent, 'e');
  if (!e) return value;
  std::string digits;
  for (const char *p = sent; p < e; ++p)
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  // The value is 0.DIGITS times 10^(exponent + 1): the whole number of
  // units of the scale is its first `keep` digits.
  const int keep = std::atoi(e + 1) + 1 + scale;
  if (keep >= static_cast<int>(digits.size())) return value;
  if (keep < 0) return 0.0;
  std::string units = digits.substr(0, static_cast<size_t>(keep));
  if (digits[static_cast<size_t>(keep)] >= '5') {
    int i = static_cast<int>(units.size()) - 1;
    for (; i >= 0 && units[static_cast<size_t>(i)] == '9'; --i) units[static_cast<size_t>(i)] = '0';
    if (i >= 0)
      ++units[static_cast<size_t>(i)];
    else
      units.insert(units.begin(), '1');
  }
  double whole = 0;
  if (!units.empty()) std::from_chars(units.data(), units.data() + units.size(), whole);
  const double magnitude = whole / std::pow(10.0, scale);
  if (magnitude == 0) return 0.0;
  // Read back from its decimal text: the double nearest the rounded value
  // (printed and read in the C locale's form, whatever the caller's).
  const std::string text = FixedText(magnitude, scale);
  double exact = magnitude;
  std::from_chars(text.data(), text.data() + text.size(), exact);
  return sent[0] == '-' ? -exact : exact;
}

bool IsEngineForm(std::string_view sql) {
  return sql.rfind(kPageCache, 0) == 0 || sql == kDatabaseList;
}

}  // namespace medsettle
