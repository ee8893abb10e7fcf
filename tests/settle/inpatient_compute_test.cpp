// zy_compute through its export on both backends: the worked stays, the
// roads and categories, the visit row and the card-exchange row as stored.
#include "inpatient_fixture.h"

#include <cstdio>

namespace inpatient_test {
namespace {

// Amounts are texts because the outputs are compared character by character: "0" marks a part that
// was not computed on that road, "0.00" one that came out as zero. In each case kfje, xjje, tcje,
// jzje, dbjz and gwybz add up to total.
struct StayCase {
  const char *name, *ryxz, *cbxz;
  double fpje;
  int zycs, cbny;
  double total, self;  // sum(je), sum(zfje)
  const char *grzhje;
  const char *kfje, *xjje, *tcje, *jzje, *dbjz, *gwybz, *qfbz, *qfzf, *fdzf;
  double newF, newL;  // L before is 100
  int months;
};

// jsrq 2026-06-30 and cbsj 202001: 77 months on top of cbny.
const StayCase kStays[] = {
    {"worked_band_road", "11", "00000000", 0, 0, 12, 20000, 2000, "500", "500.00", "5500.00", "14000.00",
     "0", "0", "0", "1000.00", "1000.00", "3000.00", 18000, 14100, 89},
    {"worked_relief_road", "11", "00000000", 0, 0, 12, 42000, 2000, "500", "500.00", "10300.00",
     "24200.00", "0", "7000.00", "0", "1000.00", "1000.00", "7800.00", 40000, 24300, 89},
    {"within_deductible", "11", "00000000", 0, 0, 12, 2800, 2000, "500", "500.00", "2300.00", "0", "0",
     "0", "0", "1000.00", "800.00", "0", 800, 100, 89},
    {"x_exactly_zero_is_within", "11", "00000000", 0, 0, 12, 3000, 2000, "2000", "1000.00", "2000.00",
     "0", "0", "0", "0", "1000.00", "1000.00", "0", 1000, 100, 89},
    {"share_equal_to_balance", "11", "00000000", 0, 0, 12, 20000, 2000, "4000", "4000.00", "2000.00",
     "14000.00", "0", "0", "0", "1000.00", "1000.00", "3000.00", 18000, 14100, 89},
    {"negative_balance_offers_nothing", "11", "00000000", 0, 0, 12, 20000, 2000, "-300", "0.00",
     "6000.00", "14000.00", "0", "0", "0", "1000.00", "1000.00", "3000.00", 18000, 14100, 89},
    {"second_admission", "11", "00000000", 0, 1, 12, 20000, 2000, "0", "0.00", "5840.00", "14160.00", "0",
     "0", "0", "800.00", "800.00", "3040.00", 18000, 14260, 89},
    {"later_admission_keeps_last_row", "11", "00000000", 0, 5, 12, 20000, 2000, "0", "0.00", "5680.00",
     "14320.00", "0", "0", "0", "600.00", "600.00", "3080.00", 18000, 14420, 89},
    {"civil_servant_band_road", "11", "00001000", 0, 0, 12, 20000, 2000, "500", "500.00", "4900.00",
     "14000.00", "0", "0", "600.00", "1000.00", "400.00", "3000.00", 18000, 14100, 89},
    {"civil_servant_within", "11", "00001000", 0, 0, 12, 2800, 2000, "500", "320.00", "2000.00", "0", "0",
     "0", "480.00", "1000.00", "320.00", "0", 800, 100, 89},
    {"civil_ratio_0_within", "31", "00001000", 0, 0, 12, 2800, 2000, "500", "0.00", "2000.00", "0", "0",
     "0", "800.00", "1000.00", "0.00", "0", 800, 100, 89},
    {"civil_ratio_1_band_road", "32", "00001000", 0, 0, 12, 20000, 2000, "500", "500.00", "5500.00",
     "14000.00", "0", "0", "0.00", "1000.00", "1000.00", "3000.00", 18000, 14100, 89},
    {"account_category_24", "24", "00001000", 0, 0, 12, 20000, 2000, "500", "0", "2000.00", "0",
     "18000.00", "0", "0", "0", "0", "0", 0, 100, 12},
    {"account_flag_1", "11", "10000000", 0, 0, 12, 20000, 2000, "500", "0", "2000.00", "0", "18000.00",
     "0", "0", "0", "0", "0", 0, 100, 12},
    {"account_flag_4", "11", "00010000", 0, 0, 12, 20000, 2000, "500", "0", "2000.00", "0", "18000.00",
     "0", "0", "0", "0", "0", 0, 100, 12},
    {"accumulated_above_top_edge", "11", "00000000", 35000, 0, 12, 8000, 2000, "0", "0.00", "4500.00",
     "0.00", "0", "3500.00", "0", "1000.00", "1000.00", "1500.00", 41000, 100, 89},
    {"long_contribution_bands", "11", "00000000", 0, 0, 120, 20000, 2000, "0", "0.00", "4300.00",
     "15700.00", "0", "0", "0", "1000.00", "1000.00", "1300.00", 18000, 15800, 197},
    {"visit_without_items", "11", "00000000", 0, 0, 12, 0, 0, "500", "0.00", "0.00", "0", "0", "0", "0",
     "1000.00", "0.00", "0", 0, 100, 89},
};

class InpatientComputeTest : public InpatientDesk {};

// Setup and checks run in two passes over kStays. All rows are inserted before Connect(), and the
// counter n gives both passes the same keys, so the order of the table must not change between
// them.
TEST_P(InpatientComputeTest, SettlesEachStay) {
  Scheme("11");
  Scheme("31");
  Scheme("32");
  // The ratio is the part of the deductible the person still bears. With 0.4, a deductible of 1000
  // splits into 400 in qfzf and 600 in gwybz; with 0 the person pays none of it, with 1 all of it.
  CivilRatio("11", 0.4);
  CivilRatio("31", 0);
  CivilRatio("32", 1);
  int n = 0;
  for (const StayCase &c : kStays) {
    Person p;
    p.bxh = medsettle::Format("B%02d", n);
    p.kh = medsettle::Format("K%02d", n);
    p.ryxz = c.ryxz;
    p.cbxz = c.cbxz;
    p.fpje = c.fpje;
    p.zycs = c.zycs;
    p.cbny = c.cbny;
    Stay(p, medsettle::Format("V%02d", n), c.total, c.self);
    ++n;
  }
  Connect();
  // Restarted so that the first case finds B00 and V00 again.
  n = 0;
  for (const StayCase &c : kStays) {
    SCOPED_TRACE(c.name);
    const std::string bxh = medsettle::Format("B%02d", n), jzh = medsettle::Format("V%02d", n);
    ++n;
    // No card is read in this test, so the person the settlement expects on the card is set by
    // hand for each stay.
    medsettle::Context().cardBxh = bxh;
    Outputs o;
    // The account pays at most the person's share of deductible and bands, never the self-paid
    // items. In worked_band_road the share is 1000 + 3000 and the balance 500, so cash is 2000 +
    // 4000 - 500 = 5500. With a balance of 2000 and a share of 1000, only 1000 is taken.
    ASSERT_EQ(Run(o, bxh, jzh, c.grzhje), 1) << (messages.texts.empty() ? "" : messages.texts.back());
    if (c.self == 0)
      EXPECT_STREQ(o.zfje, "0");
    else
      EXPECT_DOUBLE_EQ(medsettle::LeadingNumber(o.zfje), c.self) << o.zfje;
    EXPECT_STREQ(o.kfje, c.kfje);
    EXPECT_STREQ(o.xjje, c.xjje);
    EXPECT_STREQ(o.tcje, c.tcje);
    EXPECT_STREQ(o.jzje, c.jzje);
    EXPECT_STREQ(o.dbjz, c.dbjz);
    EXPECT_STREQ(o.gwybz, c.gwybz);
    EXPECT_STREQ(o.qfbz, c.qfbz);
    EXPECT_STREQ(o.tczgxe, "50000.00");
    EXPECT_STREQ(o.tzbz, "ZZ");  // no drug-type-2 items: the caller's text stays
    EXPECT_STREQ(o.qfzf, c.qfzf);
    EXPECT_STREQ(o.fdzf, c.fdzf);

    // The visit row must hold the same amounts as the outputs.
    auto visit = desk->Query(
        "select zfje, xjje, kfje, tcje, jzje, gwybz, dbjz, je5 from tbl_jzxx where jzh = ? and jzbj = '20'",
        {Param::Text(jzh)});
    ASSERT_EQ(visit.size(), 1u);
    const char *expected[] = {o.zfje, c.xjje, c.kfje, c.tcje, c.jzje, c.gwybz, c.dbjz, "0"};
    // Stored amounts have two decimals, so an expected "0" is brought to "0.00" first.
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(visit[0][i], medsettle::Format("%.2f", medsettle::LeadingNumber(expected[i]))) << i;

    auto ex = desk->Query("select ZFPLJJE, ZTCLJJE, SZJFNX, QZYCS, ZZYCS, QFBZ from tbl_jzicxx where JZH = ?",
                          {Param::Text(jzh)});
    ASSERT_EQ(ex.size(), 1u);
    // The invoice total grows by total - self even when the stay remains within the deductible
    // (800 for 2800 - 2000). The account cases leave it unchanged.
    EXPECT_EQ(ex[0][0], medsettle::Format("%.2f", c.newF));
    // Only the pooled part is added to the 100 from before: 14000 gives 14100, and on the relief
    // road 24200 gives 24300 without the 7000 of dbjz.
    EXPECT_EQ(ex[0][1], medsettle::Format("%.2f", c.newL));
    // 12 months become 89, and 120 become 197, which selects bands with a self-pay of 1300 instead
    // of 3000. The account cases keep their 12.
    EXPECT_EQ(ex[0][2], std::to_string(c.months));
    EXPECT_EQ(ex[0][3], std::to_string(c.zycs));
    EXPECT_EQ(ex[0][4], std::to_string(c.zycs + 1));
    EXPECT_EQ(ex[0][5], medsettle::Format("%.2f", medsettle::LeadingNumber(c.qfbz)));
  }
  // front() is evaluated only when the check fails, and then the list has an entry.
  EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
}

TEST_P(InpatientComputeTest, ExchangeRowAsStored) {
  Scheme("11");
  Person p;
  p.bxh = "B-EX";
  p.kh = "K-EX";
  // A flag in the last position does not lead to the account road: the stay is settled on the
  // bands, and the flags are stored as given in RYBJ.
  p.cbxz = "00000001";
  p.zycs = 2;
  p.fpje = 1234.5;
  Stay(p, "V-EX", 20000, 2000);
  Connect();
  medsettle::Context().cardBxh = "B-EX";
  Outputs o;
  ASSERT_EQ(Run(o, "B-EX", "V-EX", "100.25"), 1);
  auto rows = desk->Query(
      "select BJ, JZBJ, JZH, TYBZ, SCBM, DWDM, DWXZDM, RYXZ, RYBJ, QFBZ, SZJFNX, QZYCS, QFPLJJE, QTCLJJE, "
      "QGWYLJJE, QTSBZLJ, ZZYCS, ZFPLJJE, ZTCLJJE, ZGWYLJJE, ZTSBZLJ, HZYCS, HFPLJJE, HTCLJJE, HGWYLJJE, "
      "HTSBZLJ, DAC from tbl_jzicxx");
  // The query has no condition, so this also shows that one compute writes a single exchange row.
  ASSERT_EQ(rows.size(), 1u);
  // Third admission: deductible 600; edges 0, 10000, 30000 less 1834.50 give
  // 0, 8165.50, 28165.50; X = 17400: S = 1633.10 + 1385.18 = 3018.275,
  // pooled 14381.725, which the visit row records as 14381.73 (or .72).
  const std::string pooled = o.tcje;
  EXPECT_NEAR(medsettle::LeadingNumber(pooled), 14381.725, 0.006);
  // The Q columns hold the totals before the stay, the Z columns those after it: 1234.50 + 18000 =
  // 19234.50, admissions 2 to 3. The 50.00 and 20.00 pass through unchanged, and the H columns
  // stay zero because nothing has been written to a card yet.
  const std::vector<std::string> expected = {
      "N", "20", "V-EX", "0", "B-EX", "a", "a", "11", "00000001", "600.00", "89", "2", "1234.50",
      "100.00", "50.00", "20.00", "3", "19234.50",
      medsettle::Format("%.2f", 100 + medsettle::LeadingNumber(pooled)), "50.00", "20.00", "0", "0.00",
      "0.00", "0.00", "0.00", "dac"};
  EXPECT_EQ(rows[0], expected);
  EXPECT_STREQ(o.qfbz, "600.00");
  // The balance is far below the person's share of about 3618, so it is used up entirely.
  EXPECT_STREQ(o.kfje, "100.25");
}

INSTANTIATE_TEST_SUITE_P(Backends, InpatientComputeTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
}  // namespace inpatient_test
