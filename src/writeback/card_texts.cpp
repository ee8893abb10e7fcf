/*
 * Builds and parses fixed-width card texts whose variable-length front part has no separator after
 * it. Text appends a tail of constant size, and Parse measures that tail back from the end, taking
 * whatever precedes it as the lead or card number. Fits is a separate check to make before a text
 * is used, since Text itself refuses nothing.
 */
#include "card_texts.h"

#include <cstdlib>

#include "frame/text.h"

namespace medsettle {
namespace {

// 56 characters: amounts at 0, 8 and 16, admissions at 24, amounts at 26 and 34, time at 42. Parse
// repeats these offsets, so they must change together with Text.
constexpr size_t kRecordTail = 8 * 3 + 2 + 8 * 2 + 14;
constexpr size_t kUpdateTail = 8 * 5;

// Eight characters of "%08.0f": digits, or a minus and seven digits.
std::optional<Fen> Eight(const std::string &text, size_t at) {
  // Needs at <= text.size(), or substr throws; both parsers check the length first. "-0000150"
  // yields -150.
  const std::string f = text.substr(at, 8);
  if (f.size() != 8) return std::nullopt;
  for (size_t i = 0; i < f.size(); ++i)
    if (!(f[i] >= '0' && f[i] <= '9') && !(i == 0 && f[i] == '-')) return std::nullopt;
  return static_cast<Fen>(std::strtoll(f.c_str(), nullptr, 10));
}

bool AllDigits(const std::string &s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string PurchaseRecord::Text() const {
  return lead + Fen8(after.tsbzljje) + Fen8(after.gwyljje) + Fen8(recordAmount) +
         (outpatient ? std::string("00") : Format("%02d", zycs)) + Fen8(after.tcljzfje) + Fen8(after.fpje) + time;
}

bool PurchaseRecord::Fits() const {
  return FitsEight(after.tsbzljje) && FitsEight(after.gwyljje) && FitsEight(recordAmount) &&
         FitsEight(after.tcljzfje) && FitsEight(after.fpje) && (outpatient || (zycs >= 0 && zycs <= 99)) &&
         time.size() == 14 && Text().size() <= kMaxCardWriteText;
}

std::optional<PurchaseRecord> PurchaseRecord::Parse(const std::string &text, bool outpatient) {
  if (text.size() < kRecordTail) return std::nullopt;
  // A 90-character text gives t = 34, so its time starts at 76.
  const size_t t = text.size() - kRecordTail;
  PurchaseRecord r;
  r.lead = text.substr(0, t);
  // Taken from the caller because "00" can also be a stay with zero admissions.
  r.outpatient = outpatient;
  const auto special = Eight(text, t), civil = Eight(text, t + 8), amount = Eight(text, t + 16),
             pooled = Eight(text, t + 26), invoice = Eight(text, t + 34);
  const std::string zycs = text.substr(t + 24, 2);
  r.time = text.substr(t + 42);
  if (!special || !civil || !amount || !pooled || !invoice || !AllDigits(zycs) || !AllDigits(r.time))
    return std::nullopt;
  r.after = {*invoice, *pooled, *civil, *special};
  r.recordAmount = *amount;
  r.zycs = std::atoi(zycs.c_str());
  return r;
}

std::string ModUpdate::Text() const {
  return kh + Fen8(after.tsbzljje) + Fen8(after.gwyljje) + Fen8(after.tcljzfje) + Fen8(after.fpje) + Fen8(grzhje);
}

bool ModUpdate::Fits() const {
  return FitsEight(after.tsbzljje) && FitsEight(after.gwyljje) && FitsEight(after.tcljzfje) &&
         FitsEight(after.fpje) && FitsEight(grzhje) && Text().size() <= kMaxCardWriteText;
}

std::optional<ModUpdate> ModUpdate::Parse(const std::string &text) {
  if (text.size() < kUpdateTail) return std::nullopt;
  const size_t t = text.size() - kUpdateTail;
  std::optional<Fen> v[5];
  // Tests whether a value was parsed, not its amount, so a zero total passes.
  for (size_t i = 0; i < 5; ++i)
    if (!(v[i] = Eight(text, t + 8 * i))) return std::nullopt;
  ModUpdate u;
  u.kh = text.substr(0, t);
  // The initializer runs opposite to the text: invoice, pooled, civil, special.
  u.after = {*v[3], *v[2], *v[1], *v[0]};
  u.grzhje = *v[4];
  return u;
}

}  // namespace medsettle
