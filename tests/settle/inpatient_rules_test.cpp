// The inpatient settlement's rules that need no database: who is charged to
// account or subsidised, the contribution months, the card balance, the card
// and cash split, the subsidy split and the "not found" query text.
#include <gtest/gtest.h>

#include "settle/civil_servant.h"
#include "settle/inpatient.h"
#include "frame/statement_display.h"

namespace {

TEST(InpatientRulesTest, AccountChargedCategories) {
  struct Case {
    const char *ryxz, *cbxz;
    bool charged;
  } cases[] = {
      {"24", "00000000", true},  {"11", "10000000", true},  {"11", "00010000", true},
      {"11", "01101111", false}, {"11", "100", true},       {"11", "000", false},
      {"11", "", false},         {"240", "00000000", false}, {"2", "00000000", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(medsettle::IsAccountCharged(c.ryxz, c.cbxz), c.charged) << c.ryxz << " " << c.cbxz;
}

TEST(InpatientRulesTest, CivilServantIsTheFifthFlag) {
  struct Case {
    const char *cbxz;
    bool civil;
  } cases[] = {{"00001000", true}, {"11110111", false}, {"0000", false}, {"00001", true}, {"", false}};
  for (const Case &c : cases) EXPECT_EQ(medsettle::IsCivilServant(c.cbxz), c.civil) << c.cbxz;
}

TEST(InpatientRulesTest, ContributionMonths) {
  struct Case {
    int32_t cbny;
    const char *cbsj, *jsrq;
    int32_t months;
  } cases[] = {
      {24, "201901", "2026-03-15", 24 + 84 + 2},
      {0, "202606", "2026-06-30", 0},
      {5, "202612", "2026-01-01", 5 - 11},
      {12, "20200115", "2026/06/30 10:00:00", 12 + 72 + 5},
      {7, "", "", 7},
      {7, "abcdef", "2026-06", 7 + 12 * 2026 + 6},
      {7, "2020", "2026", 7 + 72},
      {INT32_MAX, "190001", "2026-12-31", INT32_MAX},
  };
  for (const Case &c : cases)
    EXPECT_EQ(medsettle::ContributionMonths(c.cbny, c.cbsj, c.jsrq), c.months) << c.cbsj << " " << c.jsrq;
}

TEST(InpatientRulesTest, CardBalanceNeverNegative) {
  struct Case {
    const char *text;
    double balance;
  } cases[] = {{"500", 500}, {"12.5x", 12.5}, {"", 0},    {"abc", 0},
               {"-5", 0},    {"inf", 0},      {"nan", 0}, {" 0.01", 0.01}};
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(medsettle::CardBalance(c.text), c.balance) << c.text;
}

TEST(InpatientRulesTest, CardPaysUpToItsBalance) {
  struct Case {
    double share, balance;
    const char *kfje, *xjje;
  } cases[] = {
      {4000, 500, "500.00", "3500.00"}, {300, 300, "300.00", "0"}, {100, 0, "0.00", "100.00"},
      {0, 500, "0.00", "0"},            {100.004, 50, "50.00", "50.00"},
  };
  for (const Case &c : cases) {
    const medsettle::CardCash split = medsettle::SplitCardAndCash(c.share, c.balance);
    EXPECT_EQ(split.kfje, c.kfje) << c.share << " " << c.balance;
    EXPECT_EQ(split.xjje, c.xjje) << c.share << " " << c.balance;
  }
}

TEST(InpatientRulesTest, SubsidySplitsTheBase) {
  struct Case {
    double ratio, base, subsidy, patient;
  } cases[] = {{0.4, 1000, 600, 400}, {0.4, 800, 480, 320}, {1, 1000, 0, 1000}, {0, 800, 800, 0}};
  for (const Case &c : cases) {
    const medsettle::SubsidyShare s = medsettle::SplitSubsidyBase(c.ratio, c.base);
    EXPECT_NEAR(s.subsidy, c.subsidy, 1e-9);
    EXPECT_NEAR(s.patientPart, c.patient, 1e-9);
  }
}

TEST(InpatientRulesTest, NotFoundTextShowsTheValues) {
  using medsettle::Param;
  EXPECT_EQ(medsettle::StatementForDisplay("select * from t where a = ? and b = '?' and c = ? and d = ?",
                                     {Param::Text("x'y"), Param::Int(3), Param::Double(0.25)}),
            "select * from t where a = 'x''y' and b = '?' and c = 3 and d = 0.25");
  // Fewer values than markers: the rest stay as they are.
  EXPECT_EQ(medsettle::StatementForDisplay("a = ? and b = ?", {Param::Text("1")}), "a = '1' and b = ?");
}

}  // namespace
