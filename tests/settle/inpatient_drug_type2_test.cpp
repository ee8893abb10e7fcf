// The drug-type-2 adjustment: counted and applied the inpatient way inside
// zy_compute, and the outpatient way for mz_compute.
#include "inpatient_fixture.h"
#include "seam.h"
#include "settle/drug_type2.h"

namespace inpatient_test {
namespace {

class DrugType2Test : public InpatientDesk {
 protected:
  void Drug(const std::string &ypdm, int yplx, const std::string &zyffbz) {
    desk->Exec("insert into tbl_ypml (ypdm, yplx, lbdm, dj, dac, zyffbz) values (?, ?, 'L1', 10, 'x', ?)",
               {Param::Text(ypdm), Param::Int(yplx), Param::Text(zyffbz)});
  }
  void Row(const std::string &jzbj, const std::string &jzh, int xh, const std::string &xmdm, int fpgb,
           double zfbl) {
    desk->Exec("insert into tbl_jzxmmx (jzbj, jzh, tybz, xmbj, xh, xmdm, xmmc, fpgb, dj, sl, zfbl, zfje, je, "
               "dac) values (?, ?, '0', '10', ?, ?, ?, ?, 10, 2, ?, 5, 18, 'x')",
               {Param::Text(jzbj), Param::Text(jzh), Param::Int(xh), Param::Text(xmdm), Param::Text(xmdm),
                Param::Int(fpgb), Param::Double(zfbl)});
  }
  // zfbl, zfje, je of an item.
  std::vector<std::string> Amounts(const std::string &jzbj, const std::string &jzh, int xh) {
    auto rows = desk->Query("select zfbl, zfje, je from tbl_jzxmmx where jzbj = ? and jzh = ? and xh = ?",
                            {Param::Text(jzbj), Param::Text(jzh), Param::Int(xh)});
    return rows.empty() ? std::vector<std::string>{} : rows[0];
  }
  void Catalogue() {
    for (int i = 1; i <= 6; ++i) Drug(medsettle::Format("D%d", i), 2, "11");
    Drug("N1", 2, "00");  // type 2, unmarked
    Drug("M1", 1, "11");  // marked, not type 2
  }
  // `distinct` qualifying drugs, each on two rows, plus rows that do not
  // count: N1 with a ratio above 0 and M1 of another type.
  void Items(const std::string &jzbj, const std::string &jzh, int distinct) {
    int xh = 1;
    for (int i = 1; i <= distinct; ++i) {
      Row(jzbj, jzh, xh++, medsettle::Format("D%d", i), 2, 1);
      Row(jzbj, jzh, xh++, medsettle::Format("D%d", i), 2, 1);
    }
    Row(jzbj, jzh, 90, "N1", 2, 0.5);
    Row(jzbj, jzh, 91, "M1", 1, 1);
  }
};

TEST_P(DrugType2Test, InpatientCountsDistinctQualifyingDrugs) {
  Catalogue();
  Scheme("11");
  struct Case {
    const char *id;
    int distinct;
    bool person;
    int rc;
    const char *tzbz;
  } cases[] = {{"5", 5, true, 1, "ZZ"}, {"6", 6, true, 1, "11"}, {"6X", 6, false, -400, "11"}};
  for (const Case &c : cases) {
    const std::string jzh = std::string("V") + c.id, bxh = std::string("B") + c.id;
    Visit(jzh, bxh);
    Items("20", jzh, c.distinct);
    if (c.person) {
      Person p;
      p.bxh = bxh;
      p.kh = std::string("K") + c.id;
      InsertPerson(p);
    }
  }
  Connect();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    const std::string jzh = std::string("V") + c.id, bxh = std::string("B") + c.id;
    medsettle::Context().cardBxh = bxh;
    Outputs o;
    EXPECT_EQ(Run(o, bxh, jzh), c.rc);
    EXPECT_STREQ(o.tzbz, c.tzbz);
    EXPECT_EQ(commit_hos(0), 1);  // what the adjustment committed stays
    const bool applied = std::string(c.tzbz) == "11";
    // A marked drug at ratio 1, invoice category 2: ratio 0 and recomputed.
    EXPECT_EQ(Amounts("20", jzh, 1),
              (applied ? std::vector<std::string>{"0.0000", "0.00", "20.00"}
                       : std::vector<std::string>{"1.0000", "5.00", "18.00"}));
    // Unmarked type 2 of category 2: ratio kept, amounts recomputed.
    EXPECT_EQ(Amounts("20", jzh, 90),
              (applied ? std::vector<std::string>{"0.5000", "10.00", "20.00"}
                       : std::vector<std::string>{"0.5000", "5.00", "18.00"}));
    // Marked, of another type and category: ratio 0, amounts as stored.
    EXPECT_EQ(Amounts("20", jzh, 91),
              (applied ? std::vector<std::string>{"0.0000", "5.00", "18.00"}
                       : std::vector<std::string>{"1.0000", "5.00", "18.00"}));
  }
}

TEST_P(DrugType2Test, ARefusedAdjustmentCommitIsADatabaseError) {
  // The adjustment's own commit is refused: -200 and rolled back, never a
  // settlement that goes on as if the adjustment were in force.
  Catalogue();
  Scheme("11");
  Visit("V6", "B6");
  Items("20", "V6", 6);
  Person p;
  p.bxh = "B6";
  p.kh = "K6";
  InsertPerson(p);
  Connect();
  medsettle::Context().cardBxh = "B6";
  testenv::FaultScope refusal("commit", testenv::Fault::kDatabase);
  Outputs o;
  EXPECT_EQ(Run(o, "B6", "V6"), -200);
  EXPECT_TRUE(testenv::FaultThrown());
  ASSERT_FALSE(messages.texts.empty());
  EXPECT_EQ(messages.texts.back(), testenv::kInjectedText);
  EXPECT_EQ(commit_hos(1), 1);
  EXPECT_EQ(Amounts("20", "V6", 1), (std::vector<std::string>{"1.0000", "5.00", "18.00"}));
  EXPECT_FALSE(HasExchangeRow("V6"));
}

TEST_P(DrugType2Test, OutpatientCountsEveryRow) {
  Catalogue();
  struct Case {
    const char *jzh;
    int rows;
    bool applied;
  } cases[] = {{"O5", 5, false}, {"O6", 6, true}};
  for (const Case &c : cases) {
    for (int i = 1; i <= c.rows; ++i) Row("10", c.jzh, i, "D1", 2, 1);  // one drug on every row
    Row("10", c.jzh, 90, "M1", 2, 1);
  }
  Connect();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.jzh);
    EXPECT_EQ(medsettle::ApplyDrugType2Adjustment(medsettle::Context().database, "10", c.jzh), c.applied);
    EXPECT_EQ(commit_hos(0), 1);
    EXPECT_EQ(Amounts("10", c.jzh, 1), (c.applied ? std::vector<std::string>{"0.0000", "0.00", "20.00"}
                                                  : std::vector<std::string>{"1.0000", "5.00", "18.00"}));
    // Marked but not type 2: only the amounts of category 2 are recomputed.
    EXPECT_EQ(Amounts("10", c.jzh, 90), (c.applied ? std::vector<std::string>{"1.0000", "20.00", "20.00"}
                                                   : std::vector<std::string>{"1.0000", "5.00", "18.00"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DrugType2Test, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
}  // namespace inpatient_test
