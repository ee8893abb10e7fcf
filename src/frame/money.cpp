/*
 * Converts between yuan and whole fen and formats fen as text; every conversion from yuan goes
 * through FenOfYuan's rounding and bounds.
 */
#include "money.h"

#include <cmath>

#include "text.h"

namespace medsettle {
namespace {
constexpr double kBound = 9e15;
}

Fen FenOfYuan(double yuan) {
  const double fen = std::nearbyint(yuan * 100);
  // The negated test also catches NaN, which compares false and becomes the lower bound.
  if (!(fen > -kBound)) return static_cast<Fen>(-kBound);
  if (!(fen < kBound)) return static_cast<Fen>(kBound);
  return static_cast<Fen>(fen);
}

Fen FenOfText(std::string_view yuan) { return FenOfYuan(LeadingNumber(yuan)); }

double YuanOf(Fen fen) { return static_cast<double>(fen) / 100; }

std::string YuanText(Fen fen) {
  const Fen whole = fen < 0 ? -fen : fen;
  return Format("%s%lld.%02lld", fen < 0 ? "-" : "", static_cast<long long>(whole / 100),
                static_cast<long long>(whole % 100));
}

std::string Fen8(Fen fen) {
  // "%08.0f": zeros after the sign up to eight characters.
  std::string text = FixedText(static_cast<double>(fen), 0);
  if (text.size() < 8) text.insert(text[0] == '-' ? 1 : 0, 8 - text.size(), '0');
  return text;
}

// The minus sign takes one place: -9999999 and 99999999 are the widest that fit.
bool FitsEight(Fen fen) { return fen > -10000000 && fen < 100000000; }

}  // namespace medsettle
