// The card's data text, its layout rows and the field decoders: no read out
// of bounds, and every item the card read hands out fits its output area.
#include <cmath>
#include <vector>

#include "card/card_decode.h"
#include "fuzz_input.h"

using namespace medsettle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  const std::string hex(in.Piece());

  const std::string bytes = HexToBytes(hex);
  fuzz::Require(bytes.size() <= hex.size() / 2);
  fuzz::Require(bytes.find('\0') == std::string::npos);
  const std::string bits = HexToBits(hex);
  fuzz::Require(bits.size() == 4 * hex.size());
  fuzz::Require(bits.find_first_not_of("01") == std::string::npos);
  (void)HexToInt(hex);
  const double fen = FenValue(hex);
  fuzz::Require(std::isfinite(fen));
  // A card field is at most kMaxFieldLength characters; so is its amount.
  const std::string amount = hex.substr(0, kMaxFieldLength);
  fuzz::Require(FenToYuan(amount).size() < kCardItemRoom);
  fuzz::Require(FenToYuanTrimmed(amount).size() < kCardItemRoom);
  const std::string before = CutBeforeChar(hex, static_cast<char>(in.Int(0, 255)));
  fuzz::Require(before.size() <= hex.size());

  // Layout rows, then the card text the rest of the input makes.
  std::vector<CardFieldSpan> spans;
  const int rows = in.Int(0, 40);
  for (int i = 0; i < rows; ++i) {
    CardFieldSpan s;
    s.start = in.Int(-4, 340);
    s.length = in.Int(-4, 90) * (in.Int(0, 9) == 0 ? 1000 : 1);
    spans.push_back(s);
  }
  const std::string card(in.Rest());
  for (const CardFieldSpan &s : spans) {
    const std::string field = CutCardField(card, s.start, s.length);
    fuzz::Require(field.size() <= static_cast<size_t>(kMaxFieldLength));
  }
  std::vector<std::string> fields = CutCardFields(card, spans);
  fuzz::Require(fields.size() <= kMaxCardFields);
  CardRecord r = DecodeCardRecord(hex.substr(0, 19), fields);
  FinishCardRecord(r);
  for (const std::string *item : {&r.bxh, &r.xm, &r.sfzh, &r.jgbm, &r.xb, &r.csny, &r.dwmc, &r.ryxz,
                                  &r.cbxz, &r.grzhje})
    fuzz::Require(item->size() < kCardItemRoom);
  fuzz::Require(r.cbxz.size() <= 8 && r.xm.size() <= 8);
  (void)CardServerRequest("H0001", r.kh, r.grzhyeField, r.jzny);
  (void)EraseRequest(r.kh, r.jzny);
  return 0;
}
