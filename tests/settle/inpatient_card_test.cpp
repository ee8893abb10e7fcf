// A whole inpatient stay through the card: zy_compute's exchange row is what
// ic_write pays and writes, and the card and the person's row agree after.
#include <gtest/gtest.h>

#include <memory>

#include "counter.h"
#include "crash_point.h"
#include "admin/demo_inpatient.h"
#include "frame/context.h"
#include "frame/recordset.h"
#include "frame/rowcode.h"
#include "frame/text.h"
#include "medsettle.h"
#include "seam.h"
#include "settle/inpatient_params.h"

using medsettle::Param;
using testenv::Backend;
using testenv::Counter;

namespace {

// These three keys are shared by the card, the registration, the compute and the write, so each
// query by JZH finds the rows of this one stay.
constexpr char kKh[] = "2001";
constexpr char kBxh[] = "330100002";
constexpr char kJzh[] = "ZY0001";

// On the insurer's schema alone and with the central record of card
// writes: the same expectations.
class InpatientCardTest : public testing::TestWithParam<testenv::BackendSchema> {
 protected:
  // The order matters: the counter supplies the desk, the schema is applied before any row goes
  // in, and the parameters stand before the first zy_compute.
  void SetUp() override {
    counter = std::make_unique<Counter>(GetParam().backend);
    testenv::ApplySchema(counter->desk(), GetParam().schema);
    auto &d = counter->desk();
    std::string code;
    // The code is computed over the same year, type, hospital, admission number 1, 800 and 0 that
    // the insert below stores. Change a value in one place and it must change in the other.
    ASSERT_EQ(medsettle::MakeRowCode(testenv::kTestKey,
                                     medsettle::DeductibleRowInput("2026", "11", testenv::kHospital, 1, 800, 0),
                                     code),
              0);
    d.Exec("insert into tbl_qfbzcs (nd, yydm, ryxz, zycs, qfje, zjbl, jdbl, dac, tczgxe) "
           "values ('2026', ?, '11', 1, 800, 0, 0, ?, 60000)",
           {Param::Text(testenv::kHospital), Param::Text(code)});
    // The parameters are loaded over a connection of their own, closed again before the test
    // connects through the library.
    medsettle::Database db;
    db.Open("DSN=" + d.dsn() + ";UID=" + d.uid() + ";PWD=" + testenv::kPgPassword, 15);
    medsettle::admin::LoadDemoInpatientParameters(db, testenv::kTestKey, testenv::kHospital, "2026");
    db.Close();
    counter->NewCard(kKh, kBxh,
                     {{"balance", "300.00"}, {"months", "72"}, {"invoice", "1000.00"}, {"pooled", "500.00"}});
  }
  // The library disconnects while the counter still exists; only then is the counter destroyed.
  void TearDown() override {
    disconnect_server();
    counter.reset();
  }
  // Connects, reads the card, registers the stay with two items and
  // settles it: c the card items, o zy_compute's outputs.
  void Settle(char (&c)[10][65], char (&o)[12][64]) {
    // A failed ASSERT here returns only from Settle, not from the test, so callers check
    // HasFatalFailure before using c or o.
    ASSERT_EQ(counter->Connect(), 1);
    // The card is read first because c[3] goes into the registration and c[9] into zy_compute.
    ASSERT_EQ(ic_read(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]), 1);
    ASSERT_EQ(in_jzxx("20", kJzh, "2026-12-15 10:00:00", c[3], kBxh, "ward", "12", "", "op"), 1);
    ASSERT_EQ(in_jzmx("20", 1, kJzh, "2026-12-15 10:00:00", "Z0003", "drip", "", "", "8.5", "0", "300",
                      "0.05", "dr", "op", 6),
              1);
    ASSERT_EQ(in_jzmx("20", 2, kJzh, "2026-12-16 10:00:00", "Z0002", "x-ray", "", "", "60", "0", "2",
                      "0.1", "dr", "op", 5),
              1);
    ASSERT_EQ(zy_compute(testenv::kHospital, kJzh, kBxh, "2026-12-22 10:00:00", c[9], o[0], o[1], o[2],
                         o[3], o[4], o[5], o[6], o[7], o[8], o[9], o[10], o[11]),
              1)
        << medsettle_last_message();
  }
  std::unique_ptr<Counter> counter;
};

TEST_P(InpatientCardTest, StayIsWrittenToTheCard) {
  char c[10][65] = {};
  char o[12][64] = {};
  Settle(c, o);
  if (HasFatalFailure()) return;
  auto z = counter->desk().Query(
      "select ZZYCS, ZFPLJJE, ZTCLJJE, ZGWYLJJE, ZTSBZLJ, QFPLJJE from tbl_jzicxx where JZH = ? and BJ = 'N'",
      {Param::Text(kJzh)});
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(z[0][0], "1");  // the first admission of the period
  // This is the invoice total SetUp put on the card, the figure before this stay; the total after
  // it, in z[0][1], must be larger.
  EXPECT_EQ(z[0][5], "1000.00");
  EXPECT_GT(medsettle::LeadingNumber(z[0][1]), 1000);

  // Taken after the compute and before the write, in hundredths: 300.00 reads as 30000. Clearing
  // the trace leaves only what ic_write sends to be searched below.
  const long long before = counter->CardNumber(comm::kFieldBalance);
  counter->ClearTrace();
  ASSERT_EQ(ic_write("", "", kJzh, kBxh, o[1], "0", "2026-12-22 10:05:00", "20"), 1)
      << medsettle_last_message();
  // Paid from the card and written with the admissions count.
  EXPECT_EQ(counter->CardNumber(comm::kFieldBalance),
            before - static_cast<long long>(medsettle::LeadingNumber(o[1]) * 100 + 0.5));
  std::string trace = counter->Trace();
  // The expected text is a two-digit count, then ZTCLJJE and ZFPLJJE (the reverse of the query's
  // order) as eight digits in hundredths, then ic_write's time without separators. A ZTCLJJE of
  // 500.00 becomes 00050000.
  std::string admissionsAndTotals =
      "01" + medsettle::Format("%08.0f%08.0f", medsettle::LeadingNumber(z[0][2]) * 100,
                               medsettle::LeadingNumber(z[0][1]) * 100) +
      "20261222100500";
  // The closing quote makes the time the end of the value, so a longer value would not match.
  EXPECT_NE(trace.find(admissionsAndTotals + "\""), std::string::npos) << trace;
  EXPECT_EQ(counter->CardNumber(comm::kFieldAdmissions), 1);
  // The cast cuts off decimals, so 0.5 is added first: a product of 1233.9999 becomes 1234.4999
  // and is cut to 1234.
  EXPECT_EQ(counter->CardNumber(comm::kFieldInvoiceTotal),
            static_cast<long long>(medsettle::LeadingNumber(z[0][1]) * 100 + 0.5));
  // The exchange row is closed with what the card gave back, equal to Z.
  auto h = counter->desk().Query(
      "select BJ, HZYCS, HFPLJJE, HTCLJJE from tbl_jzicxx where JZH = ?", {Param::Text(kJzh)});
  // This query has no BJ filter, so a single row shows that the write closed the existing row and
  // added no second one.
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0][0], "Y");
  EXPECT_EQ(h[0][1], z[0][0]);
  EXPECT_EQ(h[0][2], z[0][1]);
  EXPECT_EQ(h[0][3], z[0][2]);
  // The stay is settled: it counts its items, and a second compute is refused.
  EXPECT_EQ(counter->desk().Scalar("select fysl from tbl_jzxx where jzh = ?", {Param::Text(kJzh)}), "2");
  ASSERT_EQ(ic_read(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]), 1);
  EXPECT_EQ(zy_compute(testenv::kHospital, kJzh, kBxh, "2026-12-22 10:00:00", c[9], o[0], o[1], o[2],
                       o[3], o[4], o[5], o[6], o[7], o[8], o[9], o[10], o[11]),
            -400);
}

// The commit right after the card call fails: the retry finds the stay's
// totals and admissions on the card and completes the rows without paying
// again.
TEST_P(InpatientCardTest, StayWrittenBeforeALostCommitIsCompletedOnce) {
  char c[10][65] = {};
  char o[12][64] = {};
  Settle(c, o);
  if (HasFatalFailure()) return;
  auto z = counter->desk().Query("select ZZYCS, ZFPLJJE, ZTCLJJE from tbl_jzicxx where JZH = ?",
                                 {Param::Text(kJzh)});
  ASSERT_EQ(z.size(), 1u);
  // The balance is taken and the trace cleared once, ahead of both attempts, so the checks at the
  // end cover the failed write and the retry together.
  const long long before = counter->CardNumber(comm::kFieldBalance);
  counter->ClearTrace();
  testenv::SetCrashHook(
      [](const char *name, void *) {
        // The fault is armed only once ic_write reaches this point, so the card is already written
        // and any earlier commit goes through.
        if (std::string(name) == "ic_write:written") testenv::InjectFault("commit", testenv::Fault::kDatabase);
      },
      nullptr);
  EXPECT_EQ(ic_write("", "", kJzh, kBxh, o[1], "0", "2026-12-22 10:05:00", "20"), -200);
  // Without removing the hook, the retry would arm the same fault again at the same point.
  testenv::SetCrashHook(nullptr, nullptr);
  testenv::ClearFaults();
  // Even a successful commit after the -200 leaves BJ at N, so the retry still has an open row to
  // complete.
  ASSERT_EQ(commit_hos(0), 1);
  EXPECT_EQ(counter->desk().Scalar("select BJ from tbl_jzicxx where JZH = ?", {Param::Text(kJzh)}), "N");

  ASSERT_EQ(ic_read(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]), 1);
  ASSERT_EQ(ic_write("", "", kJzh, kBxh, o[1], "0", "2026-12-22 10:05:00", "20"), 1) << medsettle_last_message();
  const std::string trace = counter->Trace();
  ASSERT_NE(trace.find("Purchase("), std::string::npos) << trace;
  // First and last position are equal only if the text occurs once. The ASSERT_NE before it is
  // needed because two npos results would also be equal.
  EXPECT_EQ(trace.find("Purchase("), trace.rfind("Purchase(")) << trace;
  // With o[1] at 12.34, a balance of 30000 must end at 28766; a second payment would leave 27532.
  EXPECT_EQ(counter->CardNumber(comm::kFieldBalance),
            before - static_cast<long long>(medsettle::LeadingNumber(o[1]) * 100 + 0.5));
  EXPECT_EQ(counter->CardNumber(comm::kFieldAdmissions), 1);
  auto h = counter->desk().Query("select BJ, HZYCS, HFPLJJE, HTCLJJE from tbl_jzicxx where JZH = ?",
                                 {Param::Text(kJzh)});
  ASSERT_EQ(h.size(), 1u);
  // The selected columns line up with Z: BJ first, then the count and the two totals as identical
  // text.
  EXPECT_EQ(h[0], (std::vector<std::string>{"Y", z[0][0], z[0][1], z[0][2]}));
  EXPECT_EQ(counter->desk().Scalar("select fysl from tbl_jzxx where jzh = ?", {Param::Text(kJzh)}), "2");
  EXPECT_EQ(counter->desk().OpenCardWrites(), "0");
}

// Both tests run once for each backend and schema pair, each time with a new counter and card from
// SetUp.
INSTANTIATE_TEST_SUITE_P(Backends, InpatientCardTest, testing::ValuesIn(testenv::BackendsAndSchemas()),
                         testenv::BackendSchemaName);

}  // namespace
