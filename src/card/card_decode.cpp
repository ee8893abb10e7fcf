/*
 * Turns a card's raw text into a CardRecord and builds the request texts for the card-data server.
 * CutCardFields slices the text by the layout, and DecodeCardRecord passes slices to
 * DecodeCardField, which picks a decoder by KindOf. ReadCard calls FinishCardRecord just before
 * storing, since a carry-over or a server balance may have replaced amounts in between. No state
 * is kept between calls.
 */
#include "card_decode.h"

#include <cmath>
#include <cstdlib>

#include "frame/text.h"

namespace medsettle {

int HexDigitValue(char c) {
  // The unsigned cast keeps bytes of 0x80 and above from turning negative; bytes below "0" still
  // do, a space giving -16. "B" is 66, so 18, then 11.
  int v = static_cast<unsigned char>(c) - 48;
  return v > 9 ? v - 7 : v;
}

std::string HexToBytes(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    // The mask folds odd digits into one byte: "4A" gives 74, while two spaces give -272, which is
    // kept as 240.
    unsigned v = static_cast<unsigned>(HexDigitValue(hex[i]) * 16 + HexDigitValue(hex[i + 1])) & 0xffu;
    if (v == 0) break;
    out.push_back(static_cast<char>(v));
  }
  return out;
}

std::string HexToBits(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() * 4);
  for (char c : hex) {
    unsigned v = static_cast<unsigned>(HexDigitValue(c));
    for (int bit = 3; bit >= 0; --bit) out.push_back((v >> bit) & 1u ? '1' : '0');
  }
  return out;
}

int32_t HexToInt(std::string_view hex) {
  uint32_t v = 0;
  // Unsigned arithmetic lets overflow and negative digits wrap, where signed overflow would be
  // undefined. "1F" gives 1 * 16 + 15 = 31.
  for (char c : hex) v = v * 16u + static_cast<uint32_t>(HexDigitValue(c));
  return static_cast<int32_t>(v);
}

std::string CutCardField(std::string_view text, int32_t start, int32_t length) {
  if (start < 0) start = 0;
  if (length < 0) length = 0;
  if (length > kMaxFieldLength) length = kMaxFieldLength;
  const size_t from = static_cast<size_t>(start);
  // substr throws when the start lies beyond the end, so this test must come before it.
  if (from >= text.size()) return std::string();
  return std::string(text.substr(from, static_cast<size_t>(length)));
}

std::vector<std::string> CutCardFields(std::string_view data, const std::vector<CardFieldSpan> &spans) {
  std::vector<std::string> fields;
  // An empty cut still takes its place, so a field's index keeps matching its layout row.
  for (size_t i = 0; i < spans.size() && i < kMaxCardFields; ++i)
    fields.push_back(CutCardField(data, spans[i].start, spans[i].length));
  return fields;
}

double FenValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  // Only a sign, digits and the first point are copied, so "1e5" is read as 1 and "12.5.3" as
  // 12.5.
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.push_back(text[i++]);
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      number.push_back(c);
    } else if (c == '.' && !point) {
      point = true;
      number.push_back(c);
    } else {
      break;
    }
  }
  // More digits than a double holds: no card field is that long (60
  // characters at most), and an infinity must not reach llround or printf.
  const double value = LeadingNumber(number);
  return std::isfinite(value) ? value : 0.0;
}

std::string FenToYuan(std::string_view fen) { return FixedText(FenValue(fen) * 0.01, 2); }

std::string FenToYuanTrimmed(std::string_view fen) {
  return FenToYuan(fen);  // printed to a width of 9, then its padding cut
}

std::string CutBeforeChar(std::string_view text, char c) {
  size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    // A CP936 trail byte can equal an ASCII letter such as "B", so double-byte characters are
    // stepped over whole. A lead byte with nothing after it counts as one character.
    size_t len = IsCp936Lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    if (!first && len == 1 && text[i] == c) return std::string(text.substr(0, i));
    first = false;
    i += len;
  }
  return std::string(text);
}

std::string DecodeCardField(size_t index, std::string_view cut) {
  switch (KindOf(index)) {
    case FieldKind::kGbkHex:
      if (index == kFieldEmployer) return CutBeforeChar(TrimRightSpaces(HexToBytes(cut)), ' ');
      return TrimRightSpaces(CutBytes(HexToBytes(cut), 8));
    case FieldKind::kFlags: return TrimRightSpaces(HexToBits(cut).substr(0, 8));
    case FieldKind::kIdCard: return TrimRightSpaces(CutBeforeChar(cut, 'B'));
    case FieldKind::kHexInt: return std::to_string(HexToInt(cut));
    case FieldKind::kInt: return std::to_string(LeadingInt(cut));
    case FieldKind::kFen:
      // As ic_read has always handed each out (the same digits either way).
      return index == kFieldSpecialTotal || index == kFieldCivilTotal ? FenToYuan(cut) : FenToYuanTrimmed(cut);
    case FieldKind::kText: break;
  }
  // ReadCard compares the period with the annual row's exactly as it stands, so trimming here
  // could change which cards are carried over.
  if (index == kFieldEthnicity || index == kFieldPeriod) return std::string(cut);
  return TrimRightSpaces(cut);
}

CardRecord DecodeCardRecord(const std::string &cardNumber, const std::vector<std::string> &fields) {
  auto f = [&](size_t i) { return DecodeCardField(i, i < fields.size() ? std::string_view(fields[i]) : ""); };

  CardRecord c;
  c.kh = cardNumber;
  c.xm = f(kFieldName);
  c.bxh = f(kFieldInsuranceNumber);
  c.xb = f(kFieldSex);
  c.csny = f(kFieldBirth);
  c.mz = f(kFieldEthnicity);
  c.cbxz = f(kFieldFlags);
  c.jzny = f(kFieldPeriod);
  c.jgbm = f(kFieldOrganisation);
  c.sfzh = f(kFieldIdCard);
  c.ryxz = f(kFieldCategory);
  c.cbny = HexToInt(fields.size() > kFieldMonths ? std::string_view(fields[kFieldMonths]) : "");
  c.cbsj = f(kFieldEnrolled);
  c.tsbzljje = f(kFieldSpecialTotal);
  c.dwmc = f(kFieldEmployer);
  c.gwyljje = f(kFieldCivilTotal);
  c.zycs = LeadingInt(fields.size() > kFieldAdmissions ? std::string_view(fields[kFieldAdmissions]) : "");
  c.tcljzfje = f(kFieldPooledTotal);
  c.fpje = f(kFieldInvoiceTotal);
  c.grzhyeField = fields.size() > kFieldBalance ? fields[kFieldBalance] : std::string();
  c.grzhje = f(kFieldBalance);
  return c;
}

void FinishCardRecord(CardRecord &c) {
  c.xm = CutBytes(c.xm, 8);
  c.cbxz = c.cbxz.substr(0, 8);
  for (std::string *s : {&c.kh, &c.bxh, &c.xm, &c.sfzh, &c.jgbm, &c.xb, &c.csny, &c.ryxz, &c.cbxz,
                         &c.cbsj})
    *s = TrimRightSpaces(*s);
  for (std::string *s : {&c.grzhje, &c.tcljzfje, &c.fpje}) *s = TrimLeftSpaces(*s);
}

std::string CardServerRequest(const std::string &yydm, const std::string &kh,
                              const std::string &balanceField, const std::string &period) {
  // The balance field takes exactly eight characters, padded on the left or cut on the right:
  // "12345" is sent after three spaces.
  return Format("%s0001%s%8.8s%s", yydm.c_str(), kh.c_str(), balanceField.c_str(), period.c_str());
}

std::optional<std::string> RefundRequest(const std::string &yydm, const std::string &kh, double yuan) {
  // An infinity or NaN would print as a short word padded to eight characters and pass the length
  // test below.
  if (!std::isfinite(yuan)) return std::nullopt;
  const std::string fen = Format("%08.0f", yuan * 100);
  // 999999.99 yuan gives "99999999" and fits; 1000000 yuan gives nine digits and is rejected.
  if (fen.size() > 8) return std::nullopt;
  return CardServerRequest(yydm, kh, fen, "000000");
}

std::string EraseRequest(const std::string &kh, const std::string &period) {
  return Format("%s%s%s", kh.c_str(), period.c_str(), "00000000");
}

}  // namespace medsettle
