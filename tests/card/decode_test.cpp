// Cutting and decoding card fields: pure functions, tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "card/card_decode.h"
#include "cardfile.h"
#include "frame/text.h"
#include "writeback/witness.h"

using namespace medsettle;

namespace {

std::string Cp936(const char *utf8) { return Utf8ToCp936(utf8); }

// CP936 bytes as uppercase hex pairs, as the card holds names.
std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

TEST(HexDigit, ValueRule) {
  const struct {
    char c;
    int value;
  } cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'G', 16},
               {'a', 42}, {'f', 47}, {' ', -16}, {':', 3},  {'@', 9}};
  for (const auto &k : cases) EXPECT_EQ(HexDigitValue(k.c), k.value) << k.c;
}

TEST(HexToBits, Cases) {
  const struct {
    const char *hex, *bits;
  } cases[] = {
      {"A3", "10100011"},
      {"A", "1010"},
      {"", ""},
      {"00", "00000000"},
      {"FF", "11111111"},
      {"0F1", "000011110001"},
      {"a3", "10100011"},  // 'a' is 42 = 0b101010: its low four bits
      {"g0", "00000000"},  // 'g' is 48 = 0b110000
  };
  for (const auto &k : cases) EXPECT_EQ(HexToBits(k.hex), k.bits) << k.hex;
}

TEST(HexToBytes, Cases) {
  const struct {
    std::string hex, bytes;
  } cases[] = {
      {"414243", "ABC"},
      {"", ""},
      {"41", "A"},
      {"414", "A"},            // the unpaired last digit is ignored
      {"4100" "42", "A"},      // ends before the first zero byte
      {"0041", ""},
      {"D5C5C8FD", "\xD5\xC5\xC8\xFD"},
      {"4120202020", "A    "},  // padding stays; trimming is the field's business
      {"a1", "\xA1"},         // 42 * 16 + 1 = 673, kept to 8 bits: 0xA1
      {"FFFF", "\xFF\xFF"},
  };
  for (const auto &k : cases) EXPECT_EQ(HexToBytes(k.hex), k.bytes) << k.hex;
}

TEST(HexToInt, Cases) {
  const struct {
    const char *hex;
    int32_t value;
  } cases[] = {
      {"", 0},
      {"0078", 120},
      {"7FFFFFFF", 2147483647},
      {"80000000", INT32_MIN},   // 32 bits, wrapping
      {"100000000", 0},          // the ninth digit shifts everything out
      {"FFFFFFFF", -1},
      {"1a", 16 + 42},           // lowercase by the digit rule
  };
  for (const auto &k : cases) EXPECT_EQ(HexToInt(k.hex), k.value) << k.hex;
}

TEST(CutCardField, Rules) {
  const std::string text = "0123456789";
  const std::string longText(200, 'x');
  const struct {
    const std::string *text;
    int32_t start, length;
    std::string field;
  } cases[] = {
      {&text, 0, 3, "012"},
      {&text, 7, 3, "789"},
      {&text, 8, 5, "89"},        // runs past the end: stops there
      {&text, 10, 2, ""},         // start at the end
      {&text, 11, 2, ""},         // beyond the end
      {&text, -5, 3, "012"},      // a negative start counts as 0
      {&text, 2, -1, ""},         // a negative length as 0
      {&text, 2, 0, ""},
      {&text, INT32_MAX, INT32_MAX, ""},
      {&text, 0, INT32_MAX, "0123456789"},
      {&longText, 0, 61, std::string(60, 'x')},  // at most 60 characters
      {&longText, 150, 100, std::string(50, 'x')},
  };
  for (const auto &k : cases)
    EXPECT_EQ(CutCardField(*k.text, k.start, k.length), k.field)
        << k.start << "," << k.length;
}

TEST(CutCardFields, AtMostThirtyRows) {
  std::vector<CardFieldSpan> spans;
  for (int i = 0; i < 40; ++i) spans.push_back({i, 1});
  std::vector<std::string> fields = CutCardFields(std::string(50, 'z'), spans);
  ASSERT_EQ(fields.size(), kMaxCardFields);
  EXPECT_EQ(fields[29], "z");
}

TEST(Amounts, FenToYuan) {
  const struct {
    const char *fen, *yuan, *trimmed;
  } cases[] = {
      {"00012345", "123.45", "123.45"},
      {"", "0.00", "0.00"},
      {"00000000", "0.00", "0.00"},
      {"1", "0.01", "0.01"},
      {"-0000150", "-1.50", "-1.50"},
      {"  250", "2.50", "2.50"},
      {"12ab", "0.12", "0.12"},     // the leading numeric part
      {"1e300", "0.01", "0.01"},    // no exponent: a card cannot blow an amount up
      {"123456789012", "1234567890.12", "1234567890.12"},
  };
  for (const auto &k : cases) {
    EXPECT_EQ(FenToYuan(k.fen), k.yuan) << k.fen;
    EXPECT_EQ(FenToYuanTrimmed(k.fen), k.trimmed) << k.fen;
  }
  // More digits than a double holds: 0, never an infinity.
  EXPECT_EQ(FenValue(std::string(400, '9')), 0.0);
  EXPECT_EQ(FenValue("-" + std::string(400, '9')), 0.0);
}

TEST(CutBeforeChar, Cases) {
  const struct {
    std::string text;
    char c;
    std::string cut;
  } cases[] = {
      {"B12345B678", 'B', "B12345"},  // the first character is never a cut point
      {"330100198001010000B", 'B', "330100198001010000"},
      {"12345", 'B', "12345"},
      {"", 'B', ""},
      {"B", 'B', "B"},
      {"\xB0\x42" "1B", 'B', "\xB0\x42" "1"},  // 0x42 inside a CP936 character is not a 'B'
      {"X\xB0\x42Y", 'B', "X\xB0\x42Y"},
      {"AB CD", ' ', "AB"},
      {" AB", ' ', " AB"},
  };
  for (const auto &k : cases) EXPECT_EQ(CutBeforeChar(k.text, k.c), k.cut) << k.text;
}

// A demo-layout card's fields by index.
std::vector<std::string> Fields(std::initializer_list<std::pair<size_t, std::string>> set,
                                size_t count = kDecodedCardFields) {
  std::vector<std::string> f(count);
  for (const auto &[i, v] : set)
    if (i < count) f[i] = v;
  return f;
}

TEST(DecodeCardRecord, EveryField) {
  const std::string name = Cp936("王小明");
  const std::string employer = Cp936("示例单位");
  std::vector<std::string> f = Fields({
      {0, Hex(name) + "2020202020"},
      {1, "330100001           "},
      {2, "1"},
      {3, "19800101"},
      {4, "01"},
      {5, "A3"},
      {7, "202612"},
      {9, Hex("ORG01") + "202020"},
      {10, "330100198001010000B"},
      {12, "11"},
      {15, "0078"},
      {16, "200001"},
      {17, "00000100"},
      {18, Hex(employer) + "2020202020202020"},
      {19, "00000250"},
      {20, "03"},
      {21, "00012345"},
      {22, "00100000"},
      {24, "00012345"},
  });
  f[4] = "01";
  CardRecord c = DecodeCardRecord("1001", f);
  EXPECT_EQ(c.kh, "1001");
  EXPECT_EQ(c.xm, name);
  EXPECT_EQ(c.bxh, "330100001");
  EXPECT_EQ(c.xb, "1");
  EXPECT_EQ(c.csny, "19800101");
  EXPECT_EQ(c.mz, "01");
  EXPECT_EQ(c.cbxz, "10100011");
  EXPECT_EQ(c.LastFlag(), '1');
  EXPECT_EQ(c.jzny, "202612");
  EXPECT_EQ(c.jgbm, "ORG01");
  EXPECT_EQ(c.sfzh, "330100198001010000");
  EXPECT_EQ(c.ryxz, "11");
  EXPECT_EQ(c.cbny, 120);
  EXPECT_EQ(c.cbsj, "200001");
  EXPECT_EQ(c.tsbzljje, "1.00");
  EXPECT_EQ(c.dwmc, employer);
  EXPECT_EQ(c.gwyljje, "2.50");
  EXPECT_EQ(c.zycs, 3);
  EXPECT_EQ(c.tcljzfje, "123.45");
  EXPECT_EQ(c.fpje, "1000.00");
  EXPECT_EQ(c.grzhyeField, "00012345");
  EXPECT_EQ(c.grzhje, "123.45");
}

TEST(DecodeCardRecord, UntrimmedFieldsStayAsCut) {
  CardRecord c = DecodeCardRecord("1001", Fields({{4, "0 "}, {7, "2026  "}}));
  EXPECT_EQ(c.mz, "0 ");
  EXPECT_EQ(c.jzny, "2026  ");
}

TEST(DecodeCardRecord, Flags) {
  const struct {
    const char *field;
    const char *cbxz;
    char last;
  } cases[] = {
      {"A3", "10100011", '1'},
      {"A", "1010", '0'},
      {"01", "00000001", '1'},
      {"A3F", "10100011", '1'},  // eight flags at most
      {"", "", '\0'},
  };
  for (const auto &k : cases) {
    CardRecord c = DecodeCardRecord("1", Fields({{5, k.field}}));
    EXPECT_EQ(c.cbxz, k.cbxz) << k.field;
    EXPECT_EQ(c.LastFlag(), k.last) << k.field;
  }
}

TEST(DecodeCardRecord, NameKeepsFourDoubleByteCharacters) {
  const std::string five = Cp936("欧阳长孙明");
  ASSERT_EQ(five.size(), 10u);
  CardRecord c = DecodeCardRecord("1", Fields({{0, Hex(five)}}));
  EXPECT_EQ(c.xm, five.substr(0, 8));
  // One ASCII letter in front: eight bytes would split the fourth
  // character, so it is left out rather than cut in half.
  c = DecodeCardRecord("1", Fields({{0, Hex("A" + five)}}));
  EXPECT_EQ(c.xm, "A" + five.substr(0, 6));
}

TEST(DecodeCardRecord, OrganisationCodeAtMostEightBytes) {
  CardRecord c = DecodeCardRecord("1", Fields({{9, Hex("ABCDEFGHIJ")}}));
  EXPECT_EQ(c.jgbm, "ABCDEFGH");
}

TEST(DecodeCardRecord, EmployerCutAtFirstInnerSpace) {
  CardRecord c = DecodeCardRecord("1", Fields({{18, Hex("ACME CORP  ")}}));
  EXPECT_EQ(c.dwmc, "ACME");
  c = DecodeCardRecord("1", Fields({{18, Hex(" ACME")}}));
  EXPECT_EQ(c.dwmc, " ACME");
}

TEST(DecodeCardRecord, FewerFieldsThanDecoded) {
  // A layout of five rows: fields 5 to 24 are missing.
  CardRecord c = DecodeCardRecord("1001", Fields({{1, "330100001"}, {2, "1"}}, 5));
  EXPECT_EQ(c.bxh, "330100001");
  EXPECT_EQ(c.cbxz, "");
  EXPECT_NE(c.LastFlag(), '1');
  EXPECT_EQ(c.jzny, "");
  EXPECT_EQ(c.sfzh, "");
  EXPECT_EQ(c.cbny, 0);
  EXPECT_EQ(c.zycs, 0);
  for (const std::string *amount : {&c.tsbzljje, &c.gwyljje, &c.tcljzfje, &c.fpje, &c.grzhje})
    EXPECT_EQ(*amount, "0.00");
}

TEST(FinishCardRecord, StoredForm) {
  CardRecord c;
  c.kh = "1001  ";
  c.xm = Cp936("欧阳长孙明");
  c.cbxz = "101000110";
  c.cbsj = "200001 ";
  c.mz = "01 ";
  c.grzhje = "  12.00";
  c.tcljzfje = " 1.00";
  c.fpje = "2.00";
  c.tsbzljje = "0";
  FinishCardRecord(c);
  EXPECT_EQ(c.kh, "1001");
  EXPECT_EQ(c.xm, Cp936("欧阳长孙"));
  EXPECT_EQ(c.cbxz, "10100011");
  EXPECT_EQ(c.cbsj, "200001");
  EXPECT_EQ(c.mz, "01 ");  // not trimmed
  EXPECT_EQ(c.grzhje, "12.00");
  EXPECT_EQ(c.tcljzfje, "1.00");
  EXPECT_EQ(c.tsbzljje, "0");
}

TEST(Requests, ServerAndErase) {
  EXPECT_EQ(CardServerRequest("H0001", "1001", "00012345", "202501"),
            "H0001" "0001" "1001" "00012345" "202501");
  // Eight characters of the balance field, right-aligned when shorter.
  EXPECT_EQ(CardServerRequest("H", "7", "123456789", "202501"), "H" "0001" "7" "12345678" "202501");
  EXPECT_EQ(CardServerRequest("H", "7", "", "202501"), "H" "0001" "7" "        " "202501");
  // No room is imposed: a long hospital code and period go out whole.
  const std::string yydm(30, 'Y'), period(40, '2');
  EXPECT_EQ(CardServerRequest(yydm, "1234567890123456789", "00000000", period).size(),
            30u + 4 + 19 + 8 + 40);
  EXPECT_EQ(EraseRequest("1001", "202612"), "1001" "202612" "00000000");
}

// The refund's amount goes out whole in its eight characters, or not at all.
TEST(Requests, RefundAmountFitsItsEightCharacters) {
  const struct {
    double yuan;
    const char *sent;  // nullptr: refused
  } cases[] = {
      {54, "H0001" "0001" "1001" "00005400" "000000"},
      {0, "H0001" "0001" "1001" "00000000" "000000"},
      {999999.99, "H0001" "0001" "1001" "99999999" "000000"},
      {999999.994, "H0001" "0001" "1001" "99999999" "000000"},
      {999999.996, nullptr},  // rounds to nine digits
      {1000000, nullptr},
      {12345678.9, nullptr},
      {std::nan(""), nullptr},
      {HUGE_VAL, nullptr},
  };
  for (const auto &c : cases) {
    const std::optional<std::string> got = RefundRequest("H0001", "1001", c.yuan);
    if (c.sent)
      EXPECT_EQ(got, std::optional<std::string>(c.sent)) << c.yuan;
    else
      EXPECT_EQ(got, std::nullopt) << c.yuan;
  }
}

// Whatever the card and its layout hold, every item ic_read hands out fits
// the 65-byte buffers of the library's own calls.
TEST(DecodeCardRecord, ItemsFitTheirBuffers) {
  const std::vector<std::string> fillers = {
      std::string(60, '9'), std::string(60, 'F'), std::string(60, ' '),
      "-" + std::string(59, '9'), std::string(60, '\xB0'), "9e99999999",
  };
  for (const std::string &fill : fillers) {
    std::vector<std::string> f(kDecodedCardFields, fill);
    CardRecord c = DecodeCardRecord(std::string(19, '1'), f);
    FinishCardRecord(c);
    for (const std::string *item : {&c.bxh, &c.xm, &c.sfzh, &c.jgbm, &c.xb, &c.csny, &c.dwmc,
                                    &c.ryxz, &c.cbxz, &c.grzhje, &c.tcljzfje, &c.fpje,
                                    &c.tsbzljje, &c.gwyljje})
      EXPECT_LT(item->size(), kCardItemRoom) << fill;
  }
}

// The field numbers the library, the emulator and the command share are the
// rows of the demo layout (db/demo/tbl_ick.csv) under their column names.
TEST(CardFields, AreTheDemoLayoutsRows) {
  const struct {
    CardField field;
    const char *zdmc;
    FieldKind kind;
  } cases[] = {
      {kFieldName, "xm", FieldKind::kGbkHex},           {kFieldInsuranceNumber, "bxh", FieldKind::kText},
      {kFieldSex, "xb", FieldKind::kText},              {kFieldBirth, "csny", FieldKind::kText},
      {kFieldEthnicity, "mz", FieldKind::kText},        {kFieldFlags, "cbxz", FieldKind::kFlags},
      {kFieldPeriod, "jzny", FieldKind::kText},         {kFieldOrganisation, "jgbm", FieldKind::kGbkHex},
      {kFieldIdCard, "sfzh", FieldKind::kIdCard},       {kFieldCategory, "ryxz", FieldKind::kText},
      {kFieldMonths, "cbny", FieldKind::kHexInt},       {kFieldEnrolled, "cbsj", FieldKind::kText},
      {kFieldSpecialTotal, "tsbzlj", FieldKind::kFen},  {kFieldEmployer, "dwmc", FieldKind::kGbkHex},
      {kFieldCivilTotal, "gwylj", FieldKind::kFen},     {kFieldAdmissions, "zycs", FieldKind::kInt},
      {kFieldPooledTotal, "tclj", FieldKind::kFen},     {kFieldInvoiceTotal, "fplj", FieldKind::kFen},
      {kFieldLastTime, "jysj", FieldKind::kText},       {kFieldBalance, "grzhye", FieldKind::kFen},
  };
  const comm::Layout &demo = comm::DemoLayout();
  ASSERT_EQ(demo.size(), static_cast<size_t>(kFieldsUsed));
  for (const auto &c : cases) {
    EXPECT_EQ(demo[c.field].name, c.zdmc) << c.field;
    EXPECT_EQ(comm::FindField(demo, c.zdmc), c.field) << c.zdmc;
    EXPECT_EQ(KindOf(c.field), c.kind) << c.zdmc;
  }
  for (int spare : {6, 8, 11, 13, 14}) EXPECT_EQ(KindOf(spare), FieldKind::kText) << spare;
  EXPECT_EQ(comm::kMaxCardData + 1, kCardDataArea);
  EXPECT_EQ(comm::kMaxCardNumber + 1, kCardNumberArea);
}

// The card state a write is witnessed by, read from the cut fields as the
// library and `medsettle pending` read it.
TEST(CardStateOf, FieldsInFenAndAdmissions) {
  std::vector<std::string> f(kFieldsUsed, "");
  f[kFieldBalance] = "00012345";
  f[kFieldSpecialTotal] = "00000100";
  f[kFieldCivilTotal] = "00000200";
  f[kFieldAdmissions] = "03";
  f[kFieldPooledTotal] = "00000300";
  f[kFieldInvoiceTotal] = "00000400";
  f[kFieldLastTime] = "20261222093015";
  // balance, the balance is the card's, admissions, then fpje, tcljzfje, gwyljje, tsbzljje
  EXPECT_EQ(CardStateOf(f), (CardState{12345, true, 3, {400, 300, 200, 100}}));
  f.resize(kFieldAdmissions + 1);  // a short layout: the rest count as 0
  EXPECT_EQ(CardStateOf(f), (CardState{0, true, 3, {0, 0, 200, 100}}));
  EXPECT_EQ(CardStateOf({}), CardState{});
}

// Conversions that must not lose a character: whole or nothing.
TEST(ConvertExactly, WholeOrNothing) {
  const std::string name = Cp936("王五");
  EXPECT_EQ(ConvertExactly("王五", "UTF-8", "CP936"), name);
  EXPECT_EQ(ConvertExactly(name, "CP936", "UTF-8"), "王五");
  EXPECT_EQ(ConvertExactly("", "UTF-8", "CP936"), "");
  EXPECT_EQ(ConvertExactly(std::string(3000, 'a'), "UTF-8", "CP936"), std::string(3000, 'a'));
  EXPECT_EQ(ConvertExactly("\xF0\x9F\x98\x80", "UTF-8", "CP936"), std::nullopt);  // no CP936 form
  EXPECT_EQ(ConvertExactly("a\xFF", "CP936", "UTF-8"), std::nullopt);              // not CP936
  EXPECT_EQ(ConvertExactly(name.substr(0, 3), "CP936", "UTF-8"), std::nullopt);    // cut in a character
  EXPECT_EQ(ConvertExactly("a", "NO-SUCH-CODESET", "CP936"), std::nullopt);
}

}  // namespace
