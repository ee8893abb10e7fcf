// The card texts and the money rule: one builder and one parser each, and
// the parser gives back what the builder was given; whole fen by the rule
// the card's "%08.0f" prints.
#include <gtest/gtest.h>

#include "frame/money.h"
#include "writeback/card_texts.h"

namespace {

using medsettle::CardTotals;
using medsettle::Fen;
using medsettle::ModUpdate;
using medsettle::PurchaseRecord;

TEST(Money, OneRuleForFenAndItsTexts) {
  const struct {
    double yuan;
    Fen fen;
    const char *text, *eight;
  } cases[] = {
      {54.0, 5400, "54.00", "00005400"},
      {0.0, 0, "0.00", "00000000"},
      {-30.0, -3000, "-30.00", "-0003000"},
      {302.08, 30208, "302.08", "00030208"},    // not exact in binary
      {0.125, 12, "0.12", "00000012"},          // a tie goes to the even fen, as "%.0f" prints
      {999999.99, 99999999, "999999.99", "99999999"},
      {1e300, static_cast<Fen>(9e15), "90000000000000.00", "9000000000000000"},  // held at the bound
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.yuan);
    EXPECT_EQ(medsettle::FenOfYuan(c.yuan), c.fen);
    EXPECT_EQ(medsettle::YuanText(c.fen), c.text);
    EXPECT_EQ(medsettle::Fen8(c.fen), c.eight);
  }
  EXPECT_EQ(medsettle::FenOfText("12.5abc"), 1250);
  EXPECT_EQ(medsettle::FenOfText(""), 0);
  EXPECT_TRUE(medsettle::FitsEight(99999999));
  EXPECT_FALSE(medsettle::FitsEight(100000000));
  EXPECT_TRUE(medsettle::FitsEight(-9999999));
  EXPECT_FALSE(medsettle::FitsEight(-10000000));
}

TEST(PurchaseRecordText, BuiltAsTheCardTakesItAndParsedBack) {
  PurchaseRecord r;
  r.lead = "H1H21001";
  r.after = CardTotals{30000, 4000, 0, 0};  // fpje, tcljzfje, gwyljje, tsbzljje
  r.recordAmount = 800;
  r.time = "20261222093015";
  EXPECT_EQ(r.Text(), "H1H21001" "00000000" "00000000" "00000800" "00" "00004000" "00030000" "20261222093015");
  EXPECT_TRUE(r.Fits());
  auto back = PurchaseRecord::Parse(r.Text(), true);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->lead, r.lead);
  EXPECT_EQ(back->after, r.after);
  EXPECT_EQ(back->recordAmount, 800);
  EXPECT_EQ(back->time, r.time);

  // A stay writes its admissions.
  r.outpatient = false;
  r.zycs = 3;
  EXPECT_EQ(r.Text().substr(8 + 24, 2), "03");
  back = PurchaseRecord::Parse(r.Text(), false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->zycs, 3);

  // An amount wider than its eight characters would shift the fields.
  r.after.fpje = 100000000;
  EXPECT_FALSE(r.Fits());
  EXPECT_FALSE(PurchaseRecord::Parse("too short", true));
  EXPECT_FALSE(PurchaseRecord::Parse(std::string(56, 'x'), true));
}

TEST(ModUpdateText, BuiltAsTheCardTakesItAndParsedBack) {
  ModUpdate u;
  u.kh = "1001";
  u.after = CardTotals{27000, 4000, 0, -3000};
  u.grzhje = 10000;
  EXPECT_EQ(u.Text(), "1001" "-0003000" "00000000" "00004000" "00027000" "00010000");
  EXPECT_TRUE(u.Fits());
  auto back = ModUpdate::Parse(u.Text());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kh, "1001");
  EXPECT_EQ(back->after, u.after);
  EXPECT_EQ(back->grzhje, 10000);
  u.grzhje = 100000000;
  EXPECT_FALSE(u.Fits());
  EXPECT_FALSE(ModUpdate::Parse("1001" "0000000x" "00000000" "00004000" "00027000" "00010000"));
}

}  // namespace
