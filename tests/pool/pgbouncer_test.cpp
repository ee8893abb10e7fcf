// A counter through PgBouncer in transaction pooling mode (the one ./run
// test starts): every transaction may run on another server connection, and
// the pooler hands each to the server connection idle longest, so anything
// the library left in a session would be missing from the next transaction.
// The counter's schema and time-out come from its role, as in a region's
// deployment (docs/operations.md).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "counter.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "medsettle.h"
#include "pooler.h"
#include "workload.h"

namespace {

using medsettle::Param;
using perf::Workload;
using Rows = std::vector<std::vector<std::string>>;

class PooledCounterTest : public testing::Test {
 protected:
  void SetUp() override { w = std::make_unique<Workload>(testenv::Backend::PostgreSQL); }
  void TearDown() override {
    w.reset();
    login.reset();
  }
  testenv::Desk &desk() { return w->desk(); }
  void RouteThroughPool(const std::string &connSettings = "SET client_encoding TO 'GBK'", bool roleSettings = true) {
    login = std::make_unique<testenv::PooledLogin>(desk(), testenv::PoolerPort(), connSettings, roleSettings);
  }
  // Server connections of the role's pool that serve a client now.
  std::string Serving() { return login->Pool()["sv_active"]; }

  // Everything a visit or stay leaves in the tables but its number (and the
  // row codes, which include it).
  Rows Left(const std::string &jzh) {
    Rows rows;
    auto add = [&](const std::string &sql) {
      for (auto &r : desk().Query(sql, {Param::Text(jzh)})) rows.push_back(r);
    };
    add("select jzbj, tybz, jzrq1, jzrq2, jgbm, scbm, ks, ch, zfje, xjje, kfje, tcje, jzje, gwybz, dbjz, fysl, czy, "
        "clbj from tbl_jzxx where jzh = ?");
    add("select xh, xmbj, yzrq, xmdm, xmmc, fpgb, dj, sl, zfbl, zfje, je, ysxm from tbl_jzxmmx where jzh = ? order by xh");
    add("select bj, jzbj, tybz, scbm, ryxz, qfbz, szjfnx, qzycs, qfpljje, qtcljje, zzycs, zfpljje, ztcljje, hzycs, "
        "hfpljje, htcljje from tbl_jzicxx where jzh = ? order by id");
    return rows;
  }

  std::unique_ptr<Workload> w;
  std::unique_ptr<testenv::PooledLogin> login;
};

TEST_F(PooledCounterTest, VisitsAndStaysLeaveWhatADirectConnectionLeaves) {
  w->Connect();
  w->ResetCard();
  w->Outpatient(Workload::Jzh('M', 'D', 1));
  w->ResetCard();
  w->Inpatient(Workload::Jzh('Z', 'D', 1));
  w->Disconnect();

  RouteThroughPool();
  login->Warm(3);
  const std::string since = desk().Scalar("select clock_timestamp()::text");
  w->Connect();
  for (int i = 1; i <= 2; ++i) {
    w->ResetCard();
    w->Outpatient(Workload::Jzh('M', 'P', i));
    w->ResetCard();
    w->Inpatient(Workload::Jzh('Z', 'P', i));
  }
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Left(Workload::Jzh('M', 'P', i)), Left(Workload::Jzh('M', 'D', 1)));
    EXPECT_EQ(Left(Workload::Jzh('Z', 'P', i)), Left(Workload::Jzh('Z', 'D', 1)));
  }
  EXPECT_FALSE(Left(Workload::Jzh('M', 'P', 1)).empty());
  // The card's name in CP936 as the server keeps it: the data source's
  // client_encoding is one PgBouncer sets again on each server connection.
  EXPECT_EQ(desk().Scalar("select xm from tbl_brxx where bxh = ?", {Param::Text(perf::kBxh)}),
            MEDSETTLE_CP936("张三"));
  // All three server connections took part.
  EXPECT_EQ(testenv::SuperuserScalar(
                "select count(*) from pg_stat_activity where usename = ? and state_change > ?::timestamptz",
                {Param::Text(login->role()), Param::Text(since)}),
            "3");
}

// Between exports the counter holds a server connection only while the
// caller's pending work does.
TEST_F(PooledCounterTest, AServerConnectionOnlyWhileTheCallersWorkIsPending) {
  RouteThroughPool();
  w->Connect();
  EXPECT_EQ(Serving(), "0") << "after connect_server";
  char v[10][65] = {};
  w->ResetCard();
  ASSERT_EQ(ic_read(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]), 1);
  EXPECT_EQ(Serving(), "0") << "after ic_read";
  const std::string jzh = Workload::Jzh('M', 'P', 9);
  ASSERT_EQ(in_jzxx("10", jzh.c_str(), "2026-12-22 09:00:00", v[3], v[0], "NK", "", "", "op1"), 1);
  EXPECT_EQ(Serving(), "1") << "the pending visit";
  ASSERT_EQ(commit_hos(1), 1);
  EXPECT_EQ(Serving(), "0") << "after commit_hos";
  ASSERT_EQ(in_jzxx("10", Workload::Jzh('M', 'P', 10).c_str(), "2026-12-22 09:00:00", v[3], v[0], "NK", "", "",
                    "op1"),
            1);
  ASSERT_EQ(commit_hos(0), 1);
  EXPECT_EQ(Serving(), "0") << "after commit_hos(0)";
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_jzxx where jzh in (?, ?)",
                          {Param::Text(jzh), Param::Text(Workload::Jzh('M', 'P', 10))}),
            "1");
}

// What a data source sets for its session reaches one server connection
// only: the next transaction runs without it. (The check that the library
// itself sets nothing of the kind is the test above.)
TEST_F(PooledCounterTest, SessionSettingsOfTheDataSourceStayOnOneServerConnection) {
  RouteThroughPool("SET client_encoding TO 'GBK';SET search_path TO " + desk().schema(), false);
  login->Warm(3);
  std::vector<std::string> messages;
  medsettle_set_message_handler(testenv::CaptureMessage, &messages);
  EXPECT_EQ(connect_server(), -200);
  medsettle_set_message_handler(nullptr, nullptr);
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("tbl_qfbzcs"), std::string::npos) << messages.back();
}

// Through the pool the statement time-out is the role's: a statement that
// waits for a lock ends with it, and the counter goes on.
TEST_F(PooledCounterTest, TheRolesStatementTimeoutEndsAWaitThroughThePool) {
  RouteThroughPool();
  testenv::SuperuserExec("alter role " + login->role() + " set statement_timeout = '1s'");
  w->Connect();
  char v[10][65] = {};
  w->ResetCard();
  ASSERT_EQ(ic_read(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]), 1);
  medsettle::Database lock;
  lock.Open(w->ConnectString(), 15);
  lock.BeginManualCommit();
  medsettle::ExecuteStatement(lock, "lock table tbl_jzxx in exclusive mode");
  std::vector<std::string> messages;
  medsettle_set_message_handler(testenv::CaptureMessage, &messages);
  const std::string jzh = Workload::Jzh('M', 'P', 20);
  EXPECT_EQ(in_jzxx("10", jzh.c_str(), "2026-12-22 09:00:00", v[3], v[0], "NK", "", "", "op1"), -200);
  std::string said;
  for (const std::string &m : messages) said += m + "\n";
  EXPECT_NE(said.find("statement timeout"), std::string::npos) << said;
  lock.Rollback();
  medsettle_set_message_handler(nullptr, nullptr);
  commit_hos(0);
  EXPECT_EQ(in_jzxx("10", jzh.c_str(), "2026-12-22 09:00:00", v[3], v[0], "NK", "", "", "op1"), 1);
  EXPECT_EQ(commit_hos(1), 1);
}

// A counter refused for capacity, by the server or by PgBouncer, is told so
// and what to do; so is one whose PgBouncer refuses the library's start-up
// options; and the command, which connects as the counter does. Each case
// has a PgBouncer of its own (or the server itself).
TEST_F(PooledCounterTest, RefusedForCapacityOrForTheStartupOptions) {
  struct Case {
    const char *name;
    std::vector<std::string> pooler;  // none: the server itself, the role limited to no connection
    int held;                         // transactions held open through the pooler first
    const char *hint, *driverText;
    const char *commandHint;  // none: the command sends no start-up options and connects
  };
  const Case cases[] = {
      {"the server's connection limit", {}, 0, "连接已满", "too many connections", "no connection left"},
      {"PgBouncer's max_client_conn", {"max_client_conn=1"}, 1, "连接已满", "max_client_conn", "no connection left"},
      {"a pool busy past query_wait_timeout",
       {"default_pool_size=1", "max_db_connections=2", "query_wait_timeout=1"},
       1,
       "连接已满",
       "query_wait_timeout",
       "no connection left"},
      {"start-up options refused", {"ignore_startup_parameters=extra_float_digits"}, 0,
       "ignore_startup_parameters = options", "unsupported startup parameter", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<testenv::Pooler> pooler;
    if (!c.pooler.empty()) pooler = std::make_unique<testenv::Pooler>(c.pooler);
    login.reset();
    login = std::make_unique<testenv::PooledLogin>(
        desk(), pooler ? pooler->port() : std::atoi(std::getenv("MEDSETTLE_TEST_PG_PORT")));
    if (!pooler) testenv::SuperuserExec("alter role " + login->role() + " connection limit 0");
    auto held = login->Hold(c.held);
    std::vector<std::string> messages;
    medsettle_set_message_handler(testenv::CaptureMessage, &messages);
    EXPECT_EQ(connect_server(), -200);
    medsettle_set_message_handler(nullptr, nullptr);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find(MEDSETTLE_CP936("无法连接数据源")), std::string::npos) << messages.back();
    EXPECT_NE(messages.back().find(medsettle::Utf8ToCp936(c.hint)), std::string::npos) << messages.back();
    EXPECT_NE(messages.back().find(c.driverText), std::string::npos) << messages.back();
    int status = 0;
    const std::string said = testenv::RunTool("audit", &status);
    if (c.commandHint) {
      EXPECT_EQ(status, 3) << said;
      EXPECT_NE(said.find(c.commandHint), std::string::npos) << said;
    } else {
      EXPECT_NE(status, 3) << said;
    }
    held.clear();
    login.reset();
  }
}

// The insurance office's audit reads its rows through a server cursor: through
// the pool it sees what it sees directly.
TEST_F(PooledCounterTest, TheAuditThroughThePool) {
  w->Connect();
  for (int i = 1; i <= 2; ++i) {
    w->ResetCard();
    w->Outpatient(Workload::Jzh('M', 'D', i));
  }
  w->Disconnect();
  // More rows than one fetch of the cursor (1,000): copies of the items
  // under other visit numbers, which fail their codes.
  desk().Exec(
      "insert into tbl_jzxmmx (jzbj, jzh, tybz, xmbj, xh, yzrq, xmdm, xmmc, fpgb, gg, dwmc, dj, ckdj, sl, zfbl, zfje, "
      "je, bz, ysxm, clbj, czy, dac) select jzbj, jzh || 'X' || g, tybz, xmbj, xh, yzrq, xmdm, xmmc, fpgb, gg, dwmc, "
      "dj, ckdj, sl, zfbl, zfje, je, bz, ysxm, clbj, czy, dac from tbl_jzxmmx cross join generate_series(1, 130) g");
  // The fixture's start-up row carries no real code and the copies fail:
  // status 1 both ways.
  int directStatus = -1, pooledStatus = -1;
  const std::string direct = testenv::RunTool("audit", &directStatus);
  ASSERT_EQ(directStatus, 1) << direct;
  ASSERT_NE(direct.find("tbl_jzxmmx"), std::string::npos) << direct;
  RouteThroughPool();
  login->Warm(3);
  const std::string pooled = testenv::RunTool("audit", &pooledStatus);
  EXPECT_EQ(pooledStatus, directStatus);
  EXPECT_EQ(pooled, direct);
}

// A counter that waits for a server connection longer than the pool's
// query_wait_timeout is disconnected by PgBouncer inside the export: -200,
// the reconnection refused for the same reason says so, and once the pool
// has room the next export goes on by itself.
TEST_F(PooledCounterTest, APoolBusyPastItsWaitInsideAnExport) {
  testenv::Pooler pooler({"default_pool_size=1", "max_db_connections=2", "query_wait_timeout=1"});
  login = std::make_unique<testenv::PooledLogin>(desk(), pooler.port());
  w->Connect();
  auto held = login->Hold(1);
  std::vector<std::string> messages;
  medsettle_set_message_handler(testenv::CaptureMessage, &messages);
  char v[10][65] = {};
  w->ResetCard();
  EXPECT_EQ(ic_read(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]), -200);
  medsettle_set_message_handler(nullptr, nullptr);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().rfind(MEDSETTLE_CP936("与医保数据库的连接因连接数已满被断开"), 0), 0u) << messages.back();
  EXPECT_NE(messages.back().find(MEDSETTLE_CP936("重新连接失败:数据库的连接数已满")), std::string::npos)
      << messages.back();
  EXPECT_NE(messages.back().find("query_wait_timeout"), std::string::npos) << messages.back();
  for (auto &db : held) db->Commit();
  EXPECT_EQ(ic_read(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]), 1);
  EXPECT_EQ(desk().Scalar("select count(*) from tbl_brxx where bxh = ?", {Param::Text(perf::kBxh)}), "1");
}

}  // namespace
