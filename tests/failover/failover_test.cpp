// A region's database fails over under one counter process that never calls
// connect_server again: the primary stopped and the standby promoted between
// two visits, the old primary back as the standby (a reconnection then
// passes it over although its data source names it first), and a fail-back
// in the middle of a visit, and once more right after a card was paid.
// After each stop the counter works again within 30 s; the visit cut
// mid-way is told and refused at its commit; the card write cut is
// completed by its retry without a second payment; every visit whose commit
// returned 1 is on the primary at the end, and the card equals the visits. On the pair that ./run test starts (tests/support/pgpair).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command_runner.h"
#include "crash_point.h"
#include "frame/context.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "medsettle.h"
#include "pair.h"
#include "workload.h"

namespace {

using failover::LibraryScalar;
using Clock = std::chrono::steady_clock;
using medsettle::Param;
using medsettle::Utf8ToCp936;
using perf::Workload;

constexpr auto kRecoveryBound = std::chrono::seconds(30);

// The card read again and again until ic_read returns 1 (reading the card
// changes nothing on it), within the bound from `stopped`; the seconds
// since the stop.
double UntilTheCounterWorks(Clock::time_point stopped) {
  char v[10][65] = {};
  while (ic_read(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]) != 1) {
    if (Clock::now() - stopped > kRecoveryBound) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return std::chrono::duration<double>(Clock::now() - stopped).count();
}

// Fails the pair over once, at the step of a card write right after the
// card call.
struct AtCardWritten {
  failover::Pair *pair;
  bool done = false;
  Clock::time_point stopped;
  static void Hook(const char *name, void *user) {
    auto *self = static_cast<AtCardWritten *>(user);
    if (self->done || std::string(name) != "ic_write:written") return;
    self->done = true;
    self->stopped = Clock::now();
    self->pair->Failover();
  }
};

class FailOverTest : public testing::Test {
 protected:
  void SetUp() override {
    // The desk and its rows are made on the primary; the standby has them
    // by replication.
    const char *old = std::getenv("MEDSETTLE_TEST_PG_PORT");
    oldPort_ = old ? old : "";
    setenv("MEDSETTLE_TEST_PG_PORT", std::to_string(pair.Primary()).c_str(), 1);
    w = std::make_unique<Workload>(testenv::Backend::PostgreSQL);
    failover::AddDataSource(w->desk(), "pqopt=host=127.0.0.1,127.0.0.1 port=" + std::to_string(pair.portA()) + "," +
                                           std::to_string(pair.portB()) + "\n");
    medsettle_set_message_handler(testenv::CaptureMessage, &messages);
    w->Connect();
  }
  void TearDown() override {
    medsettle_set_message_handler(nullptr, nullptr);
    w.reset();
    setenv("MEDSETTLE_TEST_PG_PORT", oldPort_.c_str(), 1);
  }
  void Visit(long n) {
    const std::string jzh = Workload::Jzh('M', 'V', n);
    ASSERT_NO_THROW(w->Outpatient(jzh)) << "visit " << n;
    committed.push_back(jzh);
  }
  std::string Primary(const std::string &sql, const medsettle::Params &params = {}) {
    return failover::OnPrimary(pair, w->desk().schema(), sql, params);
  }
  // The visit's rows on the primary: visits/items/settled exchanges.
  std::string Rows(const std::string &jzh) {
    return Primary("select count(*) from tbl_jzxx where jzh = ?", {Param::Text(jzh)}) + "/" +
           Primary("select count(*) from tbl_jzxmmx where jzh = ?", {Param::Text(jzh)}) + "/" +
           Primary("select count(*) from tbl_jzicxx where jzh = ? and bj = 'Y'", {Param::Text(jzh)});
  }

  failover::Pair pair;
  std::unique_ptr<Workload> w;
  std::vector<std::string> messages, committed;
  std::string oldPort_;
};

TEST_F(FailOverTest, TheCounterFollowsThePrimary) {
  const long long balance = w->counter().CardNumber(comm::kFieldBalance);
  Visit(1);

  // The primary lost between two visits.
  auto stopped = Clock::now();
  const int second = pair.Failover();
  const double overBetween = UntilTheCounterWorks(stopped);
  EXPECT_LT(overBetween, 30) << medsettle_last_message();
  Visit(2);
  EXPECT_EQ(LibraryScalar("select inet_server_port()"), std::to_string(second));

  // The old primary back as the standby. A reconnection (here: the
  // library's server session ended) tries the first server named, now the
  // standby, and must pass it over.
  pair.Rejoin();
  const std::string pid = LibraryScalar("select pg_backend_pid()");
  Primary("select pg_terminate_backend(?)", {Param::Int(medsettle::LeadingInt(pid))});
  Visit(3);
  EXPECT_EQ(LibraryScalar("select inet_server_port()"), std::to_string(second));
  EXPECT_EQ(LibraryScalar("select current_setting('transaction_read_only')"), "off");

  // The fail-back in the middle of a visit: two items entered, pending.
  const std::string cut = Workload::Jzh('M', 'V', 4);
  char v[10][65] = {};
  ASSERT_EQ(ic_read(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]), 1) << medsettle_last_message();
  ASSERT_EQ(in_jzxx("10", cut.c_str(), "2026-12-22 09:00:00", v[3], v[0], "NK", "", "", "op1"), 1);
  for (int xh = 1; xh <= 2; ++xh)
    ASSERT_EQ(in_jzmx("10", xh, cut.c_str(), "2026-12-22 09:10:00", "Y0001", "Y0001", "", "", "12.5", "0", "1", "0",
                      "dr", "op1", 1),
              1)
        << medsettle_last_message();
  stopped = Clock::now();
  const int third = pair.Failover();
  EXPECT_EQ(in_jzmx("10", 3, cut.c_str(), "2026-12-22 09:10:00", "Y0001", "Y0001", "", "", "12.5", "0", "1", "0",
                    "dr", "op1", 1),
            -200);
  EXPECT_NE(std::string(medsettle_last_message()).find(Utf8ToCp936("未提交的就诊已丢失:jzh=") + cut), std::string::npos)
      << medsettle_last_message();
  EXPECT_EQ(commit_hos(1), -200);
  EXPECT_NE(std::string(medsettle_last_message()).find(Utf8ToCp936("未能提交:jzh=") + cut), std::string::npos)
      << medsettle_last_message();
  const double overInside = UntilTheCounterWorks(stopped);
  EXPECT_LT(overInside, 30) << medsettle_last_message();
  Visit(5);
  EXPECT_EQ(LibraryScalar("select inet_server_port()"), std::to_string(third));

  // A fail-over right after the card was paid, before the visit's rows
  // were committed: the rows' message carries their commit, so its lost
  // answer is a commit in doubt; ic_write opens the connection again (to
  // the new primary) and, from its journal (the intent written before the
  // card was touched), completes the rows from the card without paying
  // again, within the same call.
  pair.Rejoin();
  const std::string cardCut = Workload::Jzh('M', 'V', 6);
  AtCardWritten failing{&pair, false, {}};
  testenv::SetCrashHook(AtCardWritten::Hook, &failing);
  w->Outpatient(cardCut);
  testenv::SetCrashHook(nullptr, nullptr);
  ASSERT_TRUE(failing.done);
  const double overCard = std::chrono::duration<double>(Clock::now() - failing.stopped).count();
  EXPECT_LT(overCard, 30) << medsettle_last_message();
  EXPECT_EQ(LibraryScalar("select inet_server_port()"), std::to_string(pair.Primary()));
  committed.push_back(cardCut);
  pair.Rejoin();  // a pair again for whatever runs next
  std::printf("fail-over: counter working again %.2f s after the stop between visits, %.2f s inside one, "
              "%.2f s after the card was paid\n",
              overBetween, overInside, overCard);

  // Every visit committed is on the primary, whole and settled once; the
  // cut one is not; the card paid exactly the visits the database has (the
  // desk's schema holds this card's visits only).
  for (const std::string &jzh : committed) EXPECT_EQ(Rows(jzh), "1/10/1") << jzh;
  EXPECT_EQ(Rows(cut), "0/0/0");
  const long long paid = std::llround(
      100 * medsettle::LeadingNumber(Primary("select sum(kfje) from tbl_jzxx")));
  EXPECT_GT(paid, 0);
  EXPECT_EQ(w->counter().CardNumber(comm::kFieldBalance), balance - paid);
  EXPECT_EQ(Primary("select count(*) from tbl_jzxx"), std::to_string(committed.size()));

  // The command, too, passes over a standby its data source names first: a
  // write of its own (the central record's table) lands on the primary.
  const int primary = pair.Primary();
  const int standby = primary == pair.portA() ? pair.portB() : pair.portA();
  const std::string dsn = failover::AddDataSource(
      w->desk(), "pqopt=host=127.0.0.1,127.0.0.1 port=" + std::to_string(standby) + "," + std::to_string(primary) +
                     "\n");
  const clitest::Outcome o = clitest::RunDetached(
      {"db", "upgrade", "--dsn", dsn, "--uid", w->desk().uid(), "--pwd", testenv::kPgPassword}, {});
  ASSERT_FALSE(o.timedOut) << o.output;
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(Primary("select count(*) from information_schema.tables where table_schema = ? and table_name = "
                    "'tbl_jzicyt'",
                    {Param::Text(w->desk().schema())}),
            "1");
}

}  // namespace
