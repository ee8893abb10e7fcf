#include "money.h"

#include <cmath>

#include "text.h"

namespace medsettle {
namespace {
constexpr double kBound = 9e15;
}

Fen FenOfYuan(double yuan) {
  const double fen = std::nearbyint(yuan * 100);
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

std::string Fen8(Fen fen) { return Format("%08.0f", static_cast<double>(fen)); }

bool FitsEight(Fen fen) { return fen > -10000000 && fen < 100000000; }

}  // namespace medsettle
