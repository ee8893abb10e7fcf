// zy_compute's database failures follow the rule of every settlement: the
// driver's text, a roll-back and -200, wherever in the computation they
// happen and whatever the caller left pending.
#include "inpatient_fixture.h"
#include "seam.h"

namespace inpatient_test {
namespace {

class InpatientFailureTest : public InpatientDesk {
 protected:
  // A person above the top band (relief applies) with a visit, and the
  // scheme of category 11; connected, with the card taken as read.
  void Ready(double total = 45000) {
    Person p;
    p.bxh = "BF";
    p.kh = "KF";
    Stay(p, "VF", total, 1000);
    Scheme("11");
    Connect();
    medsettle::Context().cardBxh = "BF";
    // Work the caller left pending: it goes with the roll-back.
    ASSERT_EQ(in_jzxx("10", "PENDING", "2026-06-01 08:00:00", "ORG1", "BF", "", "", "", "op"), 1);
    messages.texts.clear();
  }

  // After the failure: -200, one message (the driver's or the injected
  // text), nothing stored, and after a commit nothing of the stay nor of
  // the caller's pending visit.
  void ExpectRolledBack(int rc, const std::string &text) {
    EXPECT_EQ(rc, -200);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(text), std::string::npos) << messages.texts[0];
    EXPECT_STREQ(medsettle_last_message(), "");
    EXPECT_EQ(commit_hos(1), 1);
    EXPECT_FALSE(HasExchangeRow("VF"));
    EXPECT_EQ(desk->Scalar("select count(*) from tbl_jzxx where jzh = 'VF' and tcje <> 0"), "0");
    EXPECT_EQ(desk->Scalar("select count(*) from tbl_jzxx where jzh = 'PENDING'"), "0");
  }
};

TEST_P(InpatientFailureTest, RefusedFinalCommitIsADatabaseError) {
  if (GetParam() == Backend::PostgreSQL) {
    // The server itself refuses: a constraint checked only at the commit.
    desk->Exec("create function refuse_at_commit() returns trigger language plpgsql as "
               "$$ begin raise exception 'refused at commit'; end $$");
    desk->Exec("create constraint trigger refuse_at_commit after insert on tbl_jzicxx "
               "deferrable initially deferred for each row execute function refuse_at_commit()");
  }
  Ready();
  // SQLite has no deferred check of its own: the driver's refusal is
  // injected at the commit.
  std::unique_ptr<testenv::FaultScope> refusal;
  if (GetParam() == Backend::SQLite)
    refusal = std::make_unique<testenv::FaultScope>("commit", testenv::Fault::kDatabase);
  Outputs o;
  ExpectRolledBack(Run(o, "BF", "VF"), GetParam() == Backend::SQLite ? testenv::kInjectedText
                                                                     : "refused at commit");
}

TEST_P(InpatientFailureTest, BlacklistDatabaseErrorIsNotABlacklistedCard) {
  desk->Exec("drop table tbl_hmd");
  Ready();
  Outputs o;
  ExpectRolledBack(Run(o, "BF", "VF"), "tbl_hmd");
}

TEST_P(InpatientFailureTest, ReliefDatabaseErrorRollsBack) {
  Ready();
  testenv::FaultScope fault("statement", testenv::Fault::kDatabase, 1, "xzbj = '12'");
  Outputs o;
  const int rc = Run(o, "BF", "VF");
  EXPECT_TRUE(testenv::FaultThrown());
  ExpectRolledBack(rc, testenv::kInjectedText);
}

TEST_P(InpatientFailureTest, ReliefRowsMissingStayARefusal) {
  // Not a database error: the relief's own refusal, -1, nothing rolled back.
  Person p;
  p.bxh = "BF";
  p.kh = "KF";
  Stay(p, "VF", 45000, 1000);
  Scheme("11", false);
  Connect();
  medsettle::Context().cardBxh = "BF";
  Outputs o;
  EXPECT_EQ(Run(o, "BF", "VF"), -1);
  EXPECT_NE(std::string(medsettle_last_message()).find(Cp("找不到大病救助参数!")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, InpatientFailureTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
}  // namespace inpatient_test
