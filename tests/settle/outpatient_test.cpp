// An outpatient visit end to end on both backends with the emulated card:
// mz_compute's split, ic_write's card write and mz_ty's refund, their
// refusals, reader failures and what stays after each.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ctime>
#include <memory>
#include <sstream>

#include "counter.h"
#include "crash_point.h"
#include "seam.h"
#include "frame/context.h"
#include "frame/daily_log.h"
#include "frame/recordset.h"
#include "frame/rowcode.h"
#include "frame/text.h"
#include "medsettle.h"

using medsettle::Context;
using medsettle::Param;
using medsettle::Utf8ToCp936;
using testenv::Backend;
using testenv::Counter;

namespace {

constexpr char kKh[] = "1001";
constexpr char kBxh[] = "330100001";
constexpr char kJzh[] = "MZ0001";
constexpr char kTime[] = "2026-12-22 09:30:15";

struct Outputs {
  char zfje[64] = "?", kfje[64] = "?", xjje[64] = "?", tcje[64] = "?", jzje[64] = "?",
       dbjz[64] = "?", gwybz[64] = "?", tzbz[64] = "?";
};

// Every case on the insurer's schema alone and with the central record of
// card writes: the same expectations.
class OutpatientTest : public testing::TestWithParam<testenv::BackendSchema> {
 protected:
  void SetUp() override {
    counter = std::make_unique<Counter>(GetParam().backend);
    testenv::ApplySchema(counter->desk(), GetParam().schema);
    medsettle_set_message_handler(testenv::CaptureMessage, &messages);
    counter->NewCard(kKh, kBxh, {{"balance", "100.00"}, {"invoice", "300.00"}, {"pooled", "40.00"}});
  }
  void TearDown() override {
    disconnect_server();
    medsettle_set_message_handler(nullptr, nullptr);
    unsetenv("MEDSETTLE_COMM_FAULTS");
    counter.reset();
  }
  testenv::Desk &desk() { return counter->desk(); }

  // Connects, reads the card and registers the visit.
  void StartVisit(const std::map<std::string, std::string> &ini = {}) {
    ASSERT_EQ(counter->Connect(ini), 1);
    char out[10][65] = {};
    ASSERT_EQ(ic_read(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9]), 1)
        << (messages.empty() ? "" : messages.back());
    ASSERT_EQ(in_jzxx("10", kJzh, "2026-12-22 09:00:00", "ORG1", kBxh, Utf8ToCp936("内科").c_str(), "",
                      "", "op1"),
              1);
  }
  void Item(int xh, const char *dj, const char *sl, const char *zfbl, const char *code = "D001",
            int fpgb = 1) {
    ASSERT_EQ(in_jzmx("10", xh, kJzh, "2026-12-22 09:10:00", code, "item", "", "", dj, "0", sl, zfbl,
                      "dr", "op1", fpgb),
              1);
  }
  int Compute(Outputs &o, const char *grzhje, const char *bxh = kBxh) {
    return mz_compute(testenv::kHospital, kJzh, bxh, grzhje, o.zfje, o.kfje, o.xjje, o.tcje, o.jzje,
                      o.dbjz, o.gwybz, o.tzbz);
  }
  int Write(const char *pay, const char *jzbj = "10") {
    return ic_write("H1", "H2", kJzh, kBxh, pay, "8", kTime, jzbj);
  }
  std::string Exchange(const char *columns, const char *tybz = "0") {
    auto rows = desk().Query(std::string("select ") + columns +
                                 " from tbl_jzicxx where JZH = ? and TYBZ = ? order by ID desc",
                             {Param::Text(kJzh), Param::Text(tybz)});
    if (rows.empty()) return "<none>";
    std::string joined;
    for (const std::string &v : rows[0]) joined += (joined.empty() ? "" : "|") + v;
    return joined;
  }
  long long Balance() { return counter->CardNumber(comm::kFieldBalance); }

  // A statement of the card write refused by a trigger: as it is written, or
  // (PostgreSQL, deferred) at the commit in its message.
  struct Refusal {
    const char *name;
    bool postgresOnly;
    const char *sqliteTrigger, *postgresTrigger;
  };
  void CreateRefusingFunction() {
    if (GetParam().backend != Backend::SQLite)
      desk().Exec("create function refuse() returns trigger language plpgsql as "
                  "$$ begin raise exception 'refused'; end $$");
  }
  // A fresh visit computed, then `r`'s trigger in place and a new connection
  // with the card read: the next ic_write meets the refusal.
  void ComputedVisitMeeting(const Refusal &r, Outputs &o) {
    disconnect_server();
    for (const char *table : {"tbl_jzicxx", "tbl_jzxmmx", "tbl_jzxx"}) desk().Exec(std::string("delete from ") + table);
    std::filesystem::remove_all(desk().dir() + "/state");
    counter->NewCard(kKh, kBxh, {{"balance", "100.00"}, {"invoice", "300.00"}, {"pooled", "40.00"}});
    StartVisit();
    Item(1, "30", "2", "0.1");
    ASSERT_EQ(Compute(o, "100"), 1);
    disconnect_server();
    desk().Exec(GetParam().backend == Backend::SQLite ? r.sqliteTrigger : r.postgresTrigger);
    ASSERT_EQ(counter->Connect(), 1);
    Context().cardBxh = kBxh;
    counter->ClearTrace();
    messages.clear();
  }
  // The caller's rollback, the trigger on `table` dropped, the card read and
  // ic_write again: the rows completed without a second Purchase.
  void RetriedOnceTheRowsAreTaken(const char *table, const Outputs &o) {
    ASSERT_EQ(commit_hos(0), 1);
    disconnect_server();
    desk().Exec(GetParam().backend == Backend::SQLite ? std::string("drop trigger refuse")
                                                      : std::string("drop trigger refuse on ") + table);
    ASSERT_EQ(counter->Connect(), 1);
    char out[10][65] = {};
    ASSERT_EQ(ic_read(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9]), 1);
    counter->ClearTrace();
    EXPECT_EQ(Write(o.kfje), 1) << (messages.empty() ? "" : messages.back());
    EXPECT_EQ(counter->Trace().find("Purchase"), std::string::npos) << counter->Trace();
    EXPECT_EQ(Balance(), 10000 - 5400);
    EXPECT_EQ(Exchange("BJ, HFPLJJE"), "Y|300.00");
  }

  // The texts of the daily log's lines, in order (after the time stamp).
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::istringstream in(LogText());
    for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 22 ? line.substr(22) : line);
    return lines;
  }
  std::string LogText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return desk().ReadFile(medsettle::DailyLogName(local));
  }

  std::unique_ptr<Counter> counter;
  std::vector<std::string> messages;
};

TEST_P(OutpatientTest, SplitBetweenCardAndCash) {
  struct Case {
    const char *balance;
    const char *kfje, *xjje;
  } cases[] = {
      {"50", "50.00", "50.00"},   // shortfall 30 in cash, plus the self-pay 20
      {"80", "80.00", "20.00"},   // the covered amount exactly
      {"0", "0.00", "100.00"},
      {"500", "80.00", "20.00"},
      {"-300", "0.00", "100.00"},  // a negative balance offers nothing
      {"nan", "0.00", "100.00"},
  };
  StartVisit();
  Item(1, "100", "1", "0.2");
  for (const Case &c : cases) {
    Outputs o;
    ASSERT_EQ(Compute(o, c.balance), 1) << c.balance;
    EXPECT_STREQ(o.zfje, "20.00");  // the same text on every backend
    EXPECT_STREQ(o.kfje, c.kfje) << c.balance;
    EXPECT_STREQ(o.xjje, c.xjje) << c.balance;
    EXPECT_STREQ(o.tcje, "0");
    EXPECT_STREQ(o.gwybz, "0");
    EXPECT_STREQ(o.tzbz, "00");
    auto row = desk().Query("select zfje, xjje, kfje, tcje, je5 from tbl_jzxx where jzh = ?",
                            {Param::Text(kJzh)});
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][0], "20.00");
    EXPECT_EQ(row[0][1], c.xjje);
    EXPECT_EQ(row[0][2], c.kfje);
    EXPECT_EQ(row[0][4], "0.00");
  }
  // Every compute leaves a pending exchange row: Z equals Q, nothing read back yet.
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzicxx where BJ = 'N'"), std::to_string(std::size(cases)));
  EXPECT_EQ(Exchange("BJ, JZBJ, SCBM, DWDM, RYXZ, QFPLJJE, ZFPLJJE, QTCLJJE, ZTCLJJE, HFPLJJE, DAC"),
            "N|10|330100001|a|11|300.00|300.00|40.00|40.00|0.00|dac");
}

TEST_P(OutpatientTest, VisitWithoutItemsAndRoundingOfTheShortfall) {
  StartVisit();
  Outputs o;
  ASSERT_EQ(Compute(o, "10"), 1);
  EXPECT_STREQ(o.zfje, "0");
  EXPECT_STREQ(o.kfje, "0.00");
  EXPECT_STREQ(o.xjje, "0.00");
  // D0 = 100.004 - 0: the shortfall is rounded before the self-pay is added.
  Item(1, "100.004", "1", "0");
  ASSERT_EQ(Compute(o, "50"), 1);
  EXPECT_STREQ(o.kfje, "50.00");
  EXPECT_STREQ(o.xjje, "50.00");
}

TEST_P(OutpatientTest, SixTypeTwoDrugRowsChangeTheRatios) {
  desk().Exec("insert into tbl_ypml (ypdm, yplx, lbdm, dj, dac, zyffbz) values ('T2', 2, 'X', 10, 'x', '11')");
  for (int rows : {5, 6}) {
    SCOPED_TRACE(rows);
    disconnect_server();
    desk().Exec("delete from tbl_jzxmmx");
    desk().Exec("delete from tbl_jzxx");
    StartVisit();
    for (int i = 1; i < rows; ++i) Item(i, "10", "1", "0.5", "T2", 2);
    Item(rows, "10", "1", "0.5", "T2", 5);  // another invoice category keeps its amounts
    Outputs o;
    ASSERT_EQ(Compute(o, "1000"), 1);
    EXPECT_STREQ(o.tzbz, rows == 6 ? "11" : "00");
    auto items = desk().Query("select zfbl, zfje, je from tbl_jzxmmx where jzh = ? order by xh",
                              {Param::Text(kJzh)});
    ASSERT_EQ(items.size(), static_cast<size_t>(rows));
    EXPECT_EQ(items[0][0], rows == 6 ? "0.0000" : "0.5000");
    EXPECT_EQ(medsettle::LeadingNumber(items[0][1]), rows == 6 ? 0 : 5);
    EXPECT_EQ(items.back()[0], rows == 6 ? "0.0000" : "0.5000");
    EXPECT_EQ(items.back()[1], "5.00");
    EXPECT_EQ(medsettle::LeadingNumber(o.zfje), rows == 6 ? 5 : 5 * rows);
  }
}

TEST_P(OutpatientTest, Refusals) {
  StartVisit();
  Outputs o;
  EXPECT_EQ(Compute(o, "50", "999"), -1);
  EXPECT_EQ(messages.back(), Utf8ToCp936("请先读卡!"));
  EXPECT_STREQ(o.zfje, "?");  // not reached
  EXPECT_STREQ(o.tzbz, "00");
  EXPECT_STREQ(o.dbjz, "0");

  Context().lastMessage.clear();
  EXPECT_EQ(mz_compute("H", "NOSUCH", kBxh, "1", o.zfje, o.kfje, o.xjje, o.tcje, o.jzje, o.dbjz,
                       o.gwybz, o.tzbz),
            -400);
  EXPECT_EQ(Context().lastMessage, Utf8ToCp936("找不到该人员的就诊信息!jzh=NOSUCH"));

  // A blacklisted card is refused after the totals.
  commit_hos(1);
  disconnect_server();
  desk().Exec("insert into tbl_hmd (grzh, lb) values (?, '01')", {Param::Text(kKh)});
  ASSERT_EQ(counter->Connect(), 1);
  Context().cardBxh = kBxh;
  EXPECT_EQ(Compute(o, "50"), -500);
  EXPECT_EQ(Context().lastMessage, Utf8ToCp936("黑名单卡!kh=1001,bxh=330100001"));
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzicxx"), "0");
}

// The blacklist goes with the person's row where its stored card number is
// the one looked up; a stored number the library trims first is looked up
// trimmed, as ever.
TEST_P(OutpatientTest, BlacklistOfTheTrimmedCardNumber) {
  for (const char *stored : {"1001", "1001 "}) {
    desk().Exec("delete from tbl_hmd");
    StartVisit();
    commit_hos(1);
    disconnect_server();
    desk().Exec("insert into tbl_hmd (grzh, lb) values (?, '01')", {Param::Text(kKh)});
    desk().Exec("update tbl_brxx set kh = ? where bxh = ?", {Param::Text(stored), Param::Text(kBxh)});
    ASSERT_EQ(counter->Connect(), 1);
    Context().cardBxh = kBxh;
    Outputs o;
    EXPECT_EQ(Compute(o, "50"), -500) << "[" << stored << "]";
    EXPECT_EQ(Context().lastMessage, Utf8ToCp936("黑名单卡!kh=1001,bxh=330100001")) << "[" << stored << "]";
    commit_hos(0);
    disconnect_server();
    desk().Exec("delete from tbl_jzxmmx");
    desk().Exec("delete from tbl_jzxx");
  }
}

TEST_P(OutpatientTest, WholeVisitWritesTheCardOnce) {
  StartVisit();
  Item(1, "30", "2", "0.1");  // je 60, zfje 6
  Outputs o;
  ASSERT_EQ(Compute(o, "100"), 1);
  EXPECT_STREQ(o.kfje, "54.00");
  EXPECT_STREQ(o.xjje, "6.00");
  // The visit row as ic_write will find it, for the reference code.
  std::string zfje = desk().Scalar("select zfje from tbl_jzxx where jzh = ?", {Param::Text(kJzh)});
  ASSERT_EQ(zfje, "6.00");
  counter->ClearTrace();

  ASSERT_EQ(Write(o.kfje), 1) << (messages.empty() ? "" : messages.back());
  EXPECT_EQ(Balance(), 10000 - 5400);
  // What reached the reader: head1, head2, kh, totals in fen, "00", time.
  std::string record = std::string("H1H2") + "1001" + "00000000" /*special*/ + "00000000" /*civil*/ +
                       "00000800" /*record amount 8*/ + "00" + "00004000" /*pooled*/ +
                       "00030000" /*invoice*/ + "20261222093015";
  std::string trace = counter->Trace();
  EXPECT_NE(trace.find("Purchase(1, \"" + record + "\", \"00005400\""), std::string::npos) << trace;
  // The interface's reader calls and log line, and no other.
  EXPECT_EQ(counter->ReaderCalls(), (std::vector<std::string>{"Purchase", "GetNew"})) << trace;
  EXPECT_EQ(LogLines(), std::vector<std::string>{record});

  // The visit row: stamped, counted, and its code over the values before.
  auto v = desk().Query("select jzrq2, fysl, dac from tbl_jzxx where jzh = ?", {Param::Text(kJzh)});
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0][0], kTime);
  EXPECT_EQ(v[0][1], "1");
  // Amounts with two decimals join times 10^4; zero gives 0.
  std::string input = std::string("10") + kJzh + "1900-01-01 00:00:00" + kBxh + "60000" + "60000" + "540000" +
          "0" + "0" + "0" + "0";
  std::string code;
  ASSERT_EQ(medsettle::MakeRowCode(testenv::kTestKey, input, code), 0);
  EXPECT_EQ(v[0][2], code);

  // The exchange row is closed with the totals read back.
  EXPECT_EQ(Exchange("BJ, HFPLJJE, HTCLJJE, HZYCS"), "Y|300.00|40.00|0");
  EXPECT_EQ(Context().cardBxh, kBxh);  // the read-back read the card again

  // A second write finds nothing pending and does not touch the card.
  counter->ClearTrace();
  EXPECT_EQ(Write(o.kfje), -1);
  EXPECT_EQ(messages.back(), Utf8ToCp936("请先调用门诊计算函数!"));
  EXPECT_EQ(counter->Trace().find("Purchase"), std::string::npos);
  EXPECT_EQ(Balance(), 10000 - 5400);
}

TEST_P(OutpatientTest, CardWriteFailuresLeaveTheDatabase) {
  StartVisit();
  Item(1, "30", "2", "0.1");
  Outputs o;
  ASSERT_EQ(Compute(o, "100"), 1);

  // An amount the card cannot be debited with never reaches the reader.
  for (const char *bad : {"-5", "nan", "1e12"}) {
    counter->ClearTrace();
    EXPECT_EQ(Write(bad), -1) << bad;
    EXPECT_EQ(Context().lastMessage, Utf8ToCp936("扣卡金额错误!pay_amount=") + bad);
    EXPECT_EQ(counter->Trace().find("Purchase"), std::string::npos);
  }
  EXPECT_EQ(Exchange("BJ"), "N");

  // The reader refuses the payment: nothing changes but the log line.
  setenv("MEDSETTLE_COMM_FAULTS", "Purchase=-3", 1);
  EXPECT_EQ(Write(o.kfje), -3);
  unsetenv("MEDSETTLE_COMM_FAULTS");
  EXPECT_EQ(Balance(), 10000);
  EXPECT_EQ(Exchange("BJ"), "N");
  EXPECT_EQ(desk().Scalar("select fysl from tbl_jzxx where jzh = ?", {Param::Text(kJzh)}), "0");
  EXPECT_NE(LogText().find("H1H21001"), std::string::npos);

  // The read-back fails after the card was paid (the only GetNew of the
  // call): the exchange row is closed all the same, so the retry cannot pay
  // twice; it only reads the card back.
  setenv("MEDSETTLE_COMM_FAULTS", "GetNew=-1@1", 1);
  EXPECT_EQ(Write(o.kfje), -1);
  unsetenv("MEDSETTLE_COMM_FAULTS");
  EXPECT_EQ(Balance(), 10000 - 5400);
  EXPECT_EQ(Exchange("BJ, HFPLJJE"), "Y|0.00");
  EXPECT_EQ(Context().cardBxh, "");
  counter->ClearTrace();
  EXPECT_EQ(Write(o.kfje), 1);
  EXPECT_EQ(counter->Trace().find("Purchase"), std::string::npos);
  EXPECT_EQ(Balance(), 10000 - 5400);
  EXPECT_EQ(Exchange("BJ, HFPLJJE"), "Y|300.00");
  EXPECT_EQ(Write(o.kfje), -1);
  EXPECT_EQ(Balance(), 10000 - 5400);
}

// Nothing is committed before the card call: a write the reader refuses,
// and a refund it refuses, leave the caller's own pending work pending, for
// commit_hos(0) to drop (with the central record too: its row goes through
// a connection of its own).
TEST_P(OutpatientTest, ARefusedCardCallLeavesTheCallersWorkPending) {
  StartVisit();
  Item(1, "30", "2", "0.1");
  Outputs o;
  ASSERT_EQ(Compute(o, "100"), 1);
  for (const char *fault : {"Purchase=-3", "Mod=-3"}) {
    SCOPED_TRACE(fault);
    const bool refund = fault[0] == 'M';
    if (refund) {
      ASSERT_EQ(Write(o.kfje), 1);
      Context().cardBxh = kBxh;
    }
    ASSERT_EQ(in_jzxx("10", "MZ0002", "2026-12-22 09:40:00", "ORG1", kBxh, "IM", "", "", "op1"), 1);
    setenv("MEDSETTLE_COMM_FAULTS", fault, 1);
    EXPECT_EQ(refund ? mz_ty(testenv::kHospital, "", kBxh, kJzh, "0", o.kfje) : Write(o.kfje), -3);
    unsetenv("MEDSETTLE_COMM_FAULTS");
    ASSERT_EQ(commit_hos(0), 1);
    EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzxx where jzh = 'MZ0002'"), "0");
    EXPECT_EQ(desk().OpenCardWrites(), "0");
  }
  EXPECT_EQ(Balance(), 10000 - 5400);
  EXPECT_EQ(Exchange("BJ"), "Y");
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzxx where tybz = '1'"), "0");
}

// The person's row gone between the compute and the write: refused by the
// settlements' own message, before the card.
TEST_P(OutpatientTest, CardWriteWithoutThePersonLeavesTheCard) {
  StartVisit();
  Item(1, "30", "2", "0.1");
  Outputs o;
  ASSERT_EQ(Compute(o, "100"), 1);
  commit_hos(1);
  desk().Exec("delete from tbl_brxx where bxh = ?", {Param::Text(kBxh)});
  counter->ClearTrace();
  EXPECT_EQ(Write(o.kfje), -400);
  EXPECT_EQ(Context().lastMessage, Utf8ToCp936("找不到该人员的信息!bxh=330100001"));
  EXPECT_EQ(counter->Trace().find("Purchase"), std::string::npos);
  EXPECT_EQ(Balance(), 10000);
  EXPECT_EQ(Exchange("BJ"), "N");
}

// Settlement does not go on without its evidence: a daily log that cannot
// be written refuses the card write and the refund before the reader.
// ic_write pays only a settlement's row (TYBZ '0'): a refund's row left
// open (its close failed) is mz_ty's, and its totals must never be paid
// from the card, even when it is the newest pending row of the visit.
TEST_P(OutpatientTest, CardWriteNeverPaysARefundRow) {
  StartVisit();
  Item(1, "30", "2", "0.1");
  Outputs o;
  ASSERT_EQ(Compute(o, "100"), 1);
  desk().Exec(
      "insert into tbl_jzicxx (BJ, JZBJ, JZH, TYBZ, SCBM, ZZYCS, ZFPLJJE, ZTCLJJE, ZGWYLJJE, ZTSBZLJ, HZYCS, "
      "HFPLJJE) values ('N', '10', ?, '1', ?, 0, 999, 999, 999, 999, 0, 0)",
      {Param::Text(kJzh), Param::Text(kBxh)});
  counter->ClearTrace();
  ASSERT_EQ(Write(o.kfje), 1) << (messages.empty() ? "" : messages.back());
  EXPECT_EQ(Balance(), 10000 - 5400);
  EXPECT_EQ(counter->Card().Cut(comm::kFieldInvoiceTotal), "00030000");
  EXPECT_EQ(Exchange("BJ, HFPLJJE"), "Y|300.00");
  EXPECT_EQ(Exchange("BJ, ZFPLJJE, HFPLJJE", "1"), "N|999.00|0.00");

  // With only the refund's row pending there is nothing to pay.
  counter->ClearTrace();
  EXPECT_EQ(Write(o.kfje), -1);
  EXPECT_EQ(messages.back(), Utf8ToCp936("请先调用门诊计算函数!"));
  EXPECT_EQ(counter->Trace().find("Purchase"), std::string::npos);
  EXPECT_EQ(Balance(), 10000 - 5400);
}

// Computed twice, the visit has two pending rows; the card takes the newest,
// and a later ic_write (the caller's retry after a success it did not see)
// finds nothing left to pay rather than the older row.
TEST_P(OutpatientTest, ComputedTwiceIsPaidOnce) {
  StartVisit();
  Item(1, "30", "2", "0.1");
  Outputs o;
  ASSERT_EQ(Compute(o, "100"), 1);
  ASSERT_EQ(Compute(o, "100"), 1);
  ASSERT_EQ(desk().Query("select id from tbl_jzicxx where jzh = ? and bj = 'N'", {Param::Text(kJzh)}).size(), 2u);
  ASSERT_EQ(Write(o.kfje), 1) << (messages.empty() ? "" : messages.back());
  EXPECT_EQ(Balance(), 10000 - 5400);

  counter->ClearTrace();
  EXPECT_EQ(Write(o.kfje), -1);
  EXPECT_EQ(messages.back(), Utf8ToCp936("请先调用门诊计算函数!"));
  EXPECT_EQ(counter->Trace().find("Purchase"), std::string::npos);
  EXPECT_EQ(Balance(), 10000 - 5400);
}

// A settlement that changes nothing the card shows (card share 0, an
// outpatient's totals unchanged): after a failure between the card call and
// its commit the reader's answer, on record in the journal, tells that the
// card took it; the retry completes the rows without a second Purchase.
TEST_P(OutpatientTest, ZeroShareIsWrittenOnceAndItsRowsOnce) {
  StartVisit();
  Item(1, "30", "2", "0.1");
  Outputs o;
  ASSERT_EQ(Compute(o, "0"), 1);
  ASSERT_STREQ(o.kfje, "0.00");
  counter->ClearTrace();
  testenv::SetCrashHook(
      [](const char *name, void *) {
        if (std::string(name) == "ic_write:written") testenv::InjectFault("commit", testenv::Fault::kDatabase);
      },
      nullptr);
  EXPECT_EQ(Write(o.kfje), -200);
  testenv::SetCrashHook(nullptr, nullptr);
  testenv::ClearFaults();
  ASSERT_EQ(commit_hos(0), 1);
  EXPECT_EQ(Exchange("BJ"), "N");

  char out[10][65] = {};
  ASSERT_EQ(ic_read(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9]), 1);
  ASSERT_EQ(Write(o.kfje), 1) << (messages.empty() ? "" : messages.back());
  int purchases = 0;
  std::istringstream trace(counter->Trace());
  for (std::string line; std::getline(trace, line);)
    purchases += line.rfind("Purchase(", 0) == 0 && line.find(") = 0") != std::string::npos;
  EXPECT_EQ(purchases, 1) << counter->Trace();
  EXPECT_EQ(Balance(), 10000);
  EXPECT_EQ(Exchange("BJ, HFPLJJE"), "Y|300.00");
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzicxx where TYBZ = '0'"), "1");
  EXPECT_EQ(desk().Scalar("select fysl from tbl_jzxx where jzh = ? and tybz = '0'", {Param::Text(kJzh)}), "1");
  EXPECT_EQ(desk().OpenCardWrites(), "0");
}

// The daily log is no precondition: a log that cannot be written never
// refuses or changes a result; the lost line is told (shown and stored).
TEST_P(OutpatientTest, UnwritableDailyLogChangesNoResult) {
  StartVisit();
  Item(1, "30", "2", "0.1");
  Outputs o;
  ASSERT_EQ(Compute(o, "100"), 1);
  const std::string log = medsettle::DailyLogPath();
  const std::string lost =
      Utf8ToCp936("日志文件") + log + Utf8ToCp936("无法写入:Is a directory;请检查该目录能否由本账户写入、磁盘是否已满");

  std::filesystem::create_directory(log);
  counter->ClearTrace();
  EXPECT_EQ(Write(o.kfje), 1);
  EXPECT_EQ(Context().lastMessage, lost);
  EXPECT_NE(counter->Trace().find("Purchase("), std::string::npos) << counter->Trace();
  EXPECT_EQ(Balance(), 10000 - 5400);
  EXPECT_EQ(Exchange("BJ, HFPLJJE"), "Y|300.00");

  EXPECT_EQ(mz_ty(testenv::kHospital, "", kBxh, kJzh, "0", "54"), 1);
  EXPECT_EQ(Context().lastMessage, lost);
  EXPECT_EQ(Balance(), 10000);
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzxx where tybz = '1'"), "1");
  std::filesystem::remove(log);
}

// The journal is the write's precondition: one that cannot be written
// refuses before the reader with a message that says what to check, and
// leaves the database as it was, the caller's pending work included.
TEST_P(OutpatientTest, UnwritableJournalRefusesBeforeTheCard) {
  StartVisit();
  Item(1, "30", "2", "0.1");
  Outputs o;
  ASSERT_EQ(Compute(o, "100"), 1);
  // A file where the journal's directory would be: refused even as root.
  const std::string state = std::string(std::getenv("XDG_STATE_HOME"));
  std::filesystem::create_directories(state);
  desk().WriteFile("state/medsettle", "not a directory");
  // The caller's own work, pending on the connection.
  ASSERT_EQ(in_jzxx("10", "MZ0002", "2026-12-22 09:00:00", "ORG1", kBxh, "IM", "", "", "op1"), 1);
  counter->ClearTrace();
  EXPECT_EQ(Write(o.kfje), -1);
  const std::string stored = Context().lastMessage;
  EXPECT_NE(stored.find(Utf8ToCp936("写卡记录文件")), std::string::npos) << stored;
  EXPECT_NE(stored.find("Not a directory"), std::string::npos) << stored;
  EXPECT_NE(stored.find(Utf8ToCp936("卡未被改动")), std::string::npos) << stored;
  EXPECT_EQ(messages.back(), stored);
  EXPECT_EQ(counter->Trace().find("Purchase"), std::string::npos) << counter->Trace();
  EXPECT_EQ(Balance(), 10000);
  EXPECT_EQ(LogText(), "");
  ASSERT_EQ(commit_hos(0), 1);  // the caller's pending visit can still be dropped
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzxx where jzh = 'MZ0002'"), "0");
  EXPECT_EQ(Exchange("BJ"), "N");

  std::filesystem::remove(state + "/medsettle");
  ASSERT_EQ(Write(o.kfje), 1);
  EXPECT_EQ(Balance(), 10000 - 5400);
}

// A database failure after the payment: -200 with the statement shown; the
// card is paid once, and once the database takes the rows again the retry
// completes them without a second Purchase. The exchange row's close refused
// as it is written, or (PostgreSQL, a deferred trigger) the commit that goes
// in the rows' message before the card's read-back reads: those never run,
// nor does the read-back.
TEST_P(OutpatientTest, DatabaseFailureAfterThePaymentIsCompletedOnce) {
  const Refusal cases[] = {
      {"the close refused", false,
       "create trigger refuse before update of bj on tbl_jzicxx begin select raise(abort, 'refused'); end",
       "create trigger refuse before update of bj on tbl_jzicxx for each row execute function refuse()"},
      {"the commit refused", true, nullptr,
       "create constraint trigger refuse after update of bj on tbl_jzicxx deferrable initially deferred "
       "for each row execute function refuse()"},
  };
  const bool sqlite = GetParam().backend == Backend::SQLite;
  CreateRefusingFunction();
  for (const Refusal &c : cases) {
    if (sqlite && c.postgresOnly) continue;
    SCOPED_TRACE(c.name);
    Outputs o;
    ComputedVisitMeeting(c, o);
    if (HasFatalFailure()) return;
    const std::string id = desk().Scalar("select max(id) from tbl_jzicxx");
    EXPECT_EQ(Write(o.kfje), -200);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("refused"), std::string::npos) << messages[0];
    // A write names itself with its values; a refused commit the last write
    // before it, as written.
    if (!c.postgresOnly)
      EXPECT_EQ(messages[1], "update tbl_jzicxx set bj = 'Y' where id = " + id + " and bj = 'N'");
    else if (GetParam().schema == testenv::Schema::Insurer)
      EXPECT_EQ(messages[1], "update tbl_jzicxx set bj = 'Y' where id = ? and bj = 'N'");
    else
      EXPECT_EQ(messages[1].rfind("update tbl_jzicyt set ZT = ?", 0), 0u) << messages[1];
    EXPECT_EQ(counter->Trace().find("GetNew"), std::string::npos) << counter->Trace();
    EXPECT_EQ(Balance(), 10000 - 5400);
    EXPECT_EQ(Exchange("BJ"), "N");
    RetriedOnceTheRowsAreTaken("tbl_jzicxx", o);
    if (HasFatalFailure()) return;
    EXPECT_EQ(desk().Scalar("select fysl from tbl_jzxx where jzh = ?", {Param::Text(kJzh)}), "1");
  }
}


// The read-back's person row refused after the payment and the rows'
// commit, as it is written or (PostgreSQL, a deferred trigger) at the commit
// in its message before the totals' read: -200 with the driver's text, the
// card paid once, the rows committed with the read-back left, and the retry
// only reads back.
TEST_P(OutpatientTest, ReadBackRefusedAfterThePaymentIsOnlyReadBack) {
  const Refusal cases[] = {
      {"the person's update refused", false,
       "create trigger refuse before update on tbl_brxx begin select raise(abort, 'refused'); end",
       "create trigger refuse before update on tbl_brxx for each row execute function refuse()"},
      {"the person's commit refused", true, nullptr,
       "create constraint trigger refuse after update on tbl_brxx deferrable initially deferred "
       "for each row execute function refuse()"},
  };
  const bool sqlite = GetParam().backend == Backend::SQLite;
  CreateRefusingFunction();
  for (const Refusal &c : cases) {
    if (sqlite && c.postgresOnly) continue;
    SCOPED_TRACE(c.name);
    Outputs o;
    ComputedVisitMeeting(c, o);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Write(o.kfje), -200);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("refused"), std::string::npos) << messages[0];
    EXPECT_EQ(Balance(), 10000 - 5400);
    EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzicxx where JZH = ? and BJ = 'Y' and HFPLJJE = 0",
                            {Param::Text(kJzh)}),
              "1");
    EXPECT_EQ(desk().Scalar("select fysl from tbl_jzxx where jzh = ?", {Param::Text(kJzh)}), "1");
    RetriedOnceTheRowsAreTaken("tbl_brxx", o);
    if (HasFatalFailure()) return;
  }
}

// The box after a refused statement's text shows that statement with its
// values in their places, whichever read of the card write it was (before
// the card is paid).
TEST_P(OutpatientTest, CardWriteShowsTheStatementThatFailed) {
  // The blacklist is read before the card is paid; the card layout only by
  // the read-back after it (the rows say paid, the read-back is left), whose
  // failure is ic_read's own: its box alone (no statement: nullptr).
  struct Case {
    const char *name, *table, *shown;
    long long balance;
  } cases[] = {
      {"blacklist", "tbl_hmd",
       "select grzh, rq, lb, dac from tbl_hmd where grzh in (select kh from tbl_brxx where bxh = '330100001')", 10000},
      {"card layout", "tbl_ick", nullptr, 10000 - 5400},
  };
  StartVisit();
  Item(1, "30", "2", "0.1");
  Outputs o;
  ASSERT_EQ(Compute(o, "100"), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    disconnect_server();
    desk().Exec(std::string("alter table ") + c.table + " rename to away");
    ASSERT_EQ(counter->Connect(), 1);
    Context().cardBxh = kBxh;
    messages.clear();
    EXPECT_EQ(Write(o.kfje), -200);
    ASSERT_EQ(messages.size(), c.shown ? 2u : 1u);
    EXPECT_NE(messages[0].find(c.table), std::string::npos) << messages[0];  // the driver's text
    if (c.shown) {
      EXPECT_EQ(messages[1], c.shown);
    }
    EXPECT_EQ(Balance(), c.balance);
    disconnect_server();
    desk().Exec(std::string("alter table away rename to ") + c.table);
  }
}

TEST_P(OutpatientTest, RefundReversesCardAndDatabase) {
  StartVisit();
  Item(1, "30", "2", "0.1");
  Item(2, "10", "1", "0");
  Outputs o;
  ASSERT_EQ(Compute(o, "100"), 1);  // je 70, zfje 6: card 64, cash 6
  ASSERT_EQ(Write(o.kfje), 1);
  ASSERT_EQ(Balance(), 10000 - 6400);
  counter->ClearTrace();

  // tfje 30 comes off the invoice and special-disease totals.
  ASSERT_EQ(mz_ty(testenv::kHospital, "", kBxh, kJzh, "30", "64"), 1)
      << (messages.empty() ? "" : messages.back());
  EXPECT_EQ(Balance(), 10000);
  EXPECT_EQ(counter->CardNumber(comm::kFieldInvoiceTotal), 30000 - 3000);
  std::string update = std::string("1001") + "-0003000" /*special 0 - 30*/ + "00000000" /*civil*/ +
                       "00004000" /*pooled*/ + "00027000" /*invoice 300 - 30*/ +
                       "00010000" /*balance 36 + 64*/;
  EXPECT_NE(counter->Trace().find("Mod(1, \"" + update + "\""), std::string::npos) << counter->Trace();
  EXPECT_EQ(counter->ReaderCalls(), (std::vector<std::string>{"Mod", "GetNew"})) << counter->Trace();
  const std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 2u) << LogText();  // the write's record, then the refund's line
  EXPECT_EQ(log[1], "mod() ret=(0) com=(1) bxh=(330100001) lkfje=(64.00) sInPut=(" + update +
                        ") sRetTransStatus=(000) nTimeout=(15)");

  auto rev = desk().Query("select zfje, xjje, kfje, clbj from tbl_jzxx where jzh = ? and tybz = '1'",
                          {Param::Text(kJzh)});
  ASSERT_EQ(rev.size(), 1u);
  EXPECT_EQ(rev[0][2], "-64.00");
  EXPECT_EQ(rev[0][0], "-6.00");
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzxmmx where jzh = ? and tybz = '1' and sl < 0",
                          {Param::Text(kJzh)}),
            "2");
  EXPECT_EQ(Exchange("BJ, QFPLJJE, ZFPLJJE, ZTSBZLJ, HFPLJJE", "1"), "Y|300.00|270.00|-30.00|270.00");

  // A second refund of the visit is refused before the reader.
  counter->ClearTrace();
  char out[10][65] = {};
  ASSERT_EQ(ic_read(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9]), 1);
  EXPECT_EQ(mz_ty(testenv::kHospital, "", kBxh, kJzh, "30", "64"), -400);
  EXPECT_EQ(Context().lastMessage, Utf8ToCp936("该就诊号已做退药处理!jzh=MZ0001"));
  EXPECT_EQ(counter->Trace().find("Mod("), std::string::npos);
}

TEST_P(OutpatientTest, RefundOfASpecialDiseaseVisitWithTheServer) {
  counter->ServerBalance(kKh, "100.00");
  StartVisit({{"load", "1"}});
  Item(1, "30", "2", "0.1");
  Outputs o;
  ASSERT_EQ(Compute(o, "100"), 1);
  ASSERT_EQ(Write(o.kfje), 1);
  // The visit is a special-disease one: the refund leaves the totals.
  disconnect_server();
  desk().Exec("update tbl_jzxx set tsbzdm = '9999' where jzh = ?", {Param::Text(kJzh)});
  ASSERT_EQ(counter->Connect({{"load", "1"}}), 1);
  char out[10][65] = {};
  ASSERT_EQ(ic_read(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9]), 1);
  counter->ClearTrace();
  ASSERT_EQ(mz_ty(testenv::kHospital, "", kBxh, kJzh, "30", "54.0"), 1);
  std::string trace = counter->Trace();
  // The card-data server hears of the refund first, in whole fen.
  size_t down = trace.find(std::string("Down(1, \"") + "H0001" + "0001" + "1001" + "00005400" + "000000\"");
  EXPECT_NE(down, std::string::npos) << trace;
  EXPECT_LT(down, trace.find("Mod("));
  EXPECT_EQ(counter->ReaderCalls(), (std::vector<std::string>{"Down", "Mod", "GetNew"})) << trace;
  EXPECT_EQ(counter->CardNumber(comm::kFieldInvoiceTotal), 30000);
  EXPECT_EQ(Exchange("ZFPLJJE, ZTSBZLJ", "1"), "300.00|0.00");
}

// The card-data server hears the card amount in its eight digits; a larger
// one is refused before the server and the card, not cut or sent wider.
TEST_P(OutpatientTest, RefundAmountForTheServerFitsEightDigits) {
  // A card the visit empties: credited with 999999.99 its balance still fits.
  counter->NewCard(kKh, kBxh, {{"balance", "54.00"}});
  counter->ServerBalance(kKh, "54.00");
  StartVisit({{"load", "1"}});
  Item(1, "30", "2", "0.1");
  Outputs o;
  ASSERT_EQ(Compute(o, "54"), 1);
  ASSERT_STREQ(o.kfje, "54.00");
  ASSERT_EQ(Write(o.kfje), 1);
  const struct {
    const char *kfje, *sent;  // sent: nullptr when refused
  } cases[] = {{"999999.99", "99999999"}, {"1000000.00", nullptr}};
  for (const auto &c : cases) {
    commit_hos(1);
    desk().Exec("update tbl_jzxx set kfje = ? where jzh = ? and tybz = '0'",
                {Param::Text(c.kfje), Param::Text(kJzh)});
    counter->ClearTrace();
    // The server's answer is beside the point: it refuses, nothing is kept.
    setenv("MEDSETTLE_COMM_FAULTS", "Down=-2", 1);
    const int rc = mz_ty(testenv::kHospital, "", kBxh, kJzh, "0", c.kfje);
    unsetenv("MEDSETTLE_COMM_FAULTS");
    const std::string trace = counter->Trace();
    if (c.sent) {
      EXPECT_EQ(rc, -2) << c.kfje;
      EXPECT_NE(trace.find(std::string("Down(1, \"H0001" "0001" "1001") + c.sent + "000000\""), std::string::npos)
          << trace;
    } else {
      EXPECT_EQ(rc, -1) << c.kfje;
      EXPECT_EQ(Context().lastMessage, Utf8ToCp936("退款金额超出8位!kfje=") + c.kfje);
      EXPECT_EQ(trace.find("Down("), std::string::npos) << trace;
    }
    EXPECT_EQ(trace.find("Mod("), std::string::npos) << trace;
    EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzxx where tybz = '1'"), "0");
    EXPECT_EQ(Balance(), 0);
  }
}

// Each amount of the card-update text in its eight characters: a total the
// refund would take below -99999.99 is refused before the server and the
// card hear of it.
TEST_P(OutpatientTest, RefundCardUpdateAmountsFitEightCharacters) {
  counter->ServerBalance(kKh, "100.00");
  StartVisit({{"load", "1"}});
  Item(1, "30", "2", "0.1");
  Outputs o;
  ASSERT_EQ(Compute(o, "100"), 1);
  ASSERT_EQ(Write(o.kfje), 1);
  const struct {
    const char *tfje;
    bool fits;
  } cases[] = {{"99999.99", true}, {"100000", false}};
  for (const auto &c : cases) {
    counter->ClearTrace();
    setenv("MEDSETTLE_COMM_FAULTS", "Mod=-4", 1);
    const int rc = mz_ty(testenv::kHospital, "", kBxh, kJzh, c.tfje, "54");
    unsetenv("MEDSETTLE_COMM_FAULTS");
    const std::string trace = counter->Trace();
    if (c.fits) {
      EXPECT_EQ(rc, -4) << c.tfje;
      EXPECT_NE(trace.find("Mod(1, \"1001-9999999"), std::string::npos) << trace;
    } else {
      EXPECT_EQ(rc, -1) << c.tfje;
      EXPECT_EQ(Context().lastMessage, Utf8ToCp936("写卡数据过长!jzh=MZ0001"));
      EXPECT_EQ(trace.find("Down("), std::string::npos) << trace;
      EXPECT_EQ(trace.find("Mod("), std::string::npos) << trace;
    }
    EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzxx where tybz = '1'"), "0");
    EXPECT_EQ(Balance(), 10000 - 5400);
  }
}

TEST_P(OutpatientTest, RefundFindsAnAmountThatIsNotExactInBinary) {
  counter->NewCard(kKh, kBxh, {{"balance", "500.00"}});
  StartVisit();
  Item(1, "302.08", "1", "0");
  Outputs o;
  ASSERT_EQ(Compute(o, "500"), 1);
  ASSERT_STREQ(o.kfje, "302.08");
  ASSERT_EQ(Write(o.kfje), 1);
  EXPECT_EQ(mz_ty(testenv::kHospital, "", kBxh, kJzh, "0", "302.08"), 1)
      << (messages.empty() ? "" : messages.back());
  EXPECT_EQ(Balance(), 50000);
}

TEST_P(OutpatientTest, RefundFailuresChangeNothing) {
  StartVisit();
  Item(1, "30", "2", "0.1");
  Outputs o;
  ASSERT_EQ(Compute(o, "100"), 1);
  ASSERT_EQ(Write(o.kfje), 1);

  // The reader refuses: no reversal rows, the log line all the same.
  setenv("MEDSETTLE_COMM_FAULTS", "Mod=-4", 1);
  EXPECT_EQ(mz_ty(testenv::kHospital, "", kBxh, kJzh, "0", "54"), -4);
  unsetenv("MEDSETTLE_COMM_FAULTS");
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzxx where tybz = '1'"), "0");
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzicxx where TYBZ = '1'"), "0");
  EXPECT_NE(LogText().find("mod() ret=(-4)"), std::string::npos);

  // A card amount that is not the visit's: not found.
  EXPECT_EQ(mz_ty(testenv::kHospital, "", kBxh, kJzh, "0", "53"), -400);
  EXPECT_EQ(Context().lastMessage, Utf8ToCp936("找不到该门诊号的信息!jzh=MZ0001"));
  // 54 matches the stored 54.00 as a number.
  // No reader: refused before the card-data server hears of it.
  disconnect_server();
  ASSERT_EQ(counter->Connect({{"com", "0"}, {"load", "1"}}), 1);
  Context().cardBxh = kBxh;
  counter->ClearTrace();
  EXPECT_EQ(mz_ty(testenv::kHospital, "", kBxh, kJzh, "0", "54"), -1);
  EXPECT_EQ(counter->Trace(), "");
  EXPECT_EQ(Balance(), 10000 - 5400);
}

INSTANTIATE_TEST_SUITE_P(Backends, OutpatientTest, testing::ValuesIn(testenv::BackendsAndSchemas()),
                         testenv::BackendSchemaName);

}  // namespace
