// A counter whose link to the database fails under it: the connection reset
// or closed on the way (the delay proxy), the server restarted (a private
// server of the test's own), the link silent (its packets dropped by
// nftables in a network namespace of the test's own, with a private server
// inside). For each: what the export meeting it returns and says, what the
// caller's commit that follows returns, what the database keeps, and that
// the next visit goes through without connect_server. Outcomes only; the
// tests' time-outs are the only bounds on time.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialect.h"
#include "frame/context.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "medsettle.h"
#include "wan_link.h"
#include "wan_proxy.h"
#include "workload.h"

namespace {

using medsettle::Param;
using medsettle::Utf8ToCp936;
using perf::Workload;

int PgPort() {
  const char *p = std::getenv("MEDSETTLE_TEST_PG_PORT");
  if (!p || !*p) throw std::runtime_error("link tests need MEDSETTLE_TEST_PG_PORT (./run test sets it)");
  return std::atoi(p);
}

std::string Sh(const std::string &command, int *status = nullptr) {
  std::string out;
  FILE *p = popen((command + " 2>&1").c_str(), "r");
  if (!p) throw std::runtime_error("popen failed");
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  const int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

// A PostgreSQL server of the test's own (tests/support/pgserver), that the
// desks made after it reach: it can be restarted without disturbing the
// other tests' server.
class PrivateServer {
 public:
  PrivateServer() {
    char tmpl[] = "/tmp/medsettle-pgown.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    int status = 0;
    const std::string out = Sh(Script() + " start " + dir_, &status);
    if (status != 0) throw std::runtime_error("pgserver start: " + out);
    const char *old = std::getenv("MEDSETTLE_TEST_PG_PORT");
    old_ = old ? old : "";
    port_ = std::atoi(out.c_str());
    setenv("MEDSETTLE_TEST_PG_PORT", std::to_string(port_).c_str(), 1);
  }
  ~PrivateServer() {
    Sh(Script() + " stop " + dir_);
    Sh("rm -rf " + dir_);
    setenv("MEDSETTLE_TEST_PG_PORT", old_.c_str(), 1);
  }
  int port() const { return port_; }
  // A statement as the server's superuser, through its socket.
  void Superuser(const std::string &sql) {
    const std::string psql = "psql -X -q -h " + dir_ + " -p " + std::to_string(port_) +
                             " -U postgres -d medsettle -v ON_ERROR_STOP=1 -c \"" + sql + "\"";
    int status = 0;
    const std::string out = Sh(getuid() == 0 ? "runuser -u postgres -- " + psql : psql, &status);
    if (status != 0) throw std::runtime_error("psql: " + out);
  }
  void Restart() {
    int status = 0;
    const std::string out = Sh(Script() + " restart " + dir_, &status);
    if (status != 0) throw std::runtime_error("pgserver restart: " + out);
  }

 private:
  static std::string Script() { return std::string(MEDSETTLE_SOURCE_DIR) + "/tests/support/pgserver"; }
  std::string dir_, old_;
  int port_ = 0;
};

// The library's calls of one patient, by name, on the visit `jzh`.
class Patient {
 public:
  Patient(Workload &w, std::string jzh) : w_(w), jzh_(std::move(jzh)) {}

  int Call(const std::string &name) {
    if (name == "ic_read") return ic_read(v_[0], v_[1], v_[2], v_[3], v_[4], v_[5], v_[6], v_[7], v_[8], v_[9]);
    if (name == "in_jzxx")
      return in_jzxx("10", jzh_.c_str(), "2026-12-22 09:00:00", v_[3], v_[0], "NK", "", "", "op1");
    if (name == "get_ypzfbl") {
      int32_t yplx = 0;
      return get_ypzfbl(v_[7], v_[8], "Y0001", zfbl_, dj_, &yplx, zyffbz_);
    }
    if (name == "in_jzmx")
      return in_jzmx("10", ++xh_, jzh_.c_str(), "2026-12-22 09:10:00", "Y0001", "Y0001", "", "", "12.5", "0", "1",
                     "0", "dr", "op1", 1);
    if (name == "mz_compute") {
      char o[8][64] = {};
      return mz_compute(testenv::kHospital, jzh_.c_str(), v_[0], v_[9], o[0], o[1], o[2], o[3], o[4], o[5], o[6],
                        o[7]);
    }
    if (name == "commit_hos(1)") return commit_hos(1);
    if (name == "commit_hos(0)") return commit_hos(0);
    throw std::runtime_error("no export " + name);
  }
  // The card read, the visit registered and two items entered, pending.
  void Begin() {
    for (const char *e : {"ic_read", "in_jzxx", "in_jzmx", "in_jzmx"})
      ASSERT_EQ(Call(e), 1) << e << ": " << medsettle_last_message();
  }
  // Visit rows and item rows of the visit, as the database has them.
  std::string Rows() {
    return w_.desk().Scalar("select count(*) from tbl_jzxx where jzh = ?", {Param::Text(jzh_)}) + "/" +
           w_.desk().Scalar("select count(*) from tbl_jzxmmx where jzh = ?", {Param::Text(jzh_)});
  }
  const std::string &jzh() const { return jzh_; }

 private:
  Workload &w_;
  std::string jzh_;
  char v_[10][65] = {};
  char zfbl_[32] = "", dj_[32] = "", zyffbz_[32] = "";
  int xh_ = 0;
};

class LinkTest : public testing::Test {
 protected:
  // A counter connected through the delay proxy to the tests' server.
  void StartThroughProxy() {
    proxy = std::make_unique<wan::DelayProxy>(PgPort());
    w = std::make_unique<Workload>(testenv::Backend::PostgreSQL);
    wan::RouteThrough(w->desk(), proxy->port());
    Connect();
  }
  // A counter on a server of the test's own.
  void StartOnOwnServer(const std::map<std::string, std::string> &ini = {}) {
    server = std::make_unique<PrivateServer>();
    w = std::make_unique<Workload>(testenv::Backend::PostgreSQL);
    if (!ini.empty()) w->desk().WriteHospitalIni(ini);
    Connect();
  }
  void Connect() {
    medsettle_set_message_handler(testenv::CaptureMessage, &messages);
    w->Connect();
  }
  void TearDown() override {
    medsettle_set_message_handler(nullptr, nullptr);
    w.reset();
    proxy.reset();
    server.reset();
  }
  std::string LastMessage() const { return medsettle_last_message(); }
  // The counter goes on: a whole visit on the same library connection.
  void NextVisitGoesThrough(long n) {
    w->ResetCard();
    EXPECT_NO_THROW(w->Outpatient(Workload::Jzh('M', 'L', n)));
  }

  std::unique_ptr<PrivateServer> server;
  std::unique_ptr<wan::DelayProxy> proxy;
  std::unique_ptr<Workload> w;
  std::vector<std::string> messages;
};

// What an export meets on a link that the proxy closed or reset between
// two exports, with or without the caller's visit pending.
struct CutCase {
  const char *name;
  bool reset;       // a reset (RST), else a close (FIN)
  bool pending;     // a visit and two items entered before the cut
  const char *meets;  // the export that runs first after the cut
  int rc;
  const char *says;  // "" nothing; else a part of the stored message (UTF-8)
  int commitAfter;   // the caller's commit_hos(1) right after
  const char *rows;  // the visit's rows after: visits/items
};

constexpr char kLost[] = "未提交的就诊已丢失:jzh=";
constexpr char kNotCommitted[] = "未能提交:jzh=";

const CutCase kCuts[] = {
    {"reset_idle_read", true, false, "ic_read", 1, "", 1, "0/0"},
    {"close_idle_register", false, false, "in_jzxx", 1, "", 1, "1/0"},
    {"reset_idle_commit", true, false, "commit_hos(1)", 1, "", 1, "0/0"},
    {"reset_pending_price", true, true, "get_ypzfbl", -200, kLost, -200, "0/0"},
    {"reset_pending_item", true, true, "in_jzmx", -200, kLost, -200, "0/0"},
    {"close_pending_compute", false, true, "mz_compute", -200, kLost, -200, "0/0"},
    {"reset_pending_commit", true, true, "commit_hos(1)", -200, kLost, 1, "0/0"},
    {"close_pending_rollback", false, true, "commit_hos(0)", 1, "", 1, "0/0"},
};

void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name; }

class CutTest : public LinkTest, public testing::WithParamInterface<CutCase> {};

TEST_P(CutTest, WhatTheExportReturnsAndLeaves) {
  const CutCase &c = GetParam();
  StartThroughProxy();

  Patient p(*w, Workload::Jzh('M', 'C', 1));
  if (c.pending) p.Begin();
  else ASSERT_EQ(p.Call("ic_read"), 1);
  messages.clear();
  c.reset ? proxy->ResetAll() : proxy->CloseAll();

  EXPECT_EQ(p.Call(c.meets), c.rc) << LastMessage();
  if (*c.says) {
    const std::string m = LastMessage();
    EXPECT_NE(m.find(Utf8ToCp936(c.says) + p.jzh()), std::string::npos) << m;
    EXPECT_NE(m.find(Utf8ToCp936("(已重新连接)")), std::string::npos) << m;
    // The driver's own words after the operator's.
    EXPECT_GT(m.size(), m.find(Utf8ToCp936("。")) + 2) << m;
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), m);
  } else {
    EXPECT_TRUE(messages.empty()) << messages.front();
  }
  EXPECT_EQ(p.Call("commit_hos(1)"), c.commitAfter) << LastMessage();
  if (c.commitAfter != 1) {
    EXPECT_NE(LastMessage().find(Utf8ToCp936(kNotCommitted) + p.jzh()), std::string::npos) << LastMessage();
    EXPECT_EQ(p.Call("commit_hos(1)"), 1) << "told once";
  }
  EXPECT_EQ(p.Rows(), c.rows);
  NextVisitGoesThrough(2);
  EXPECT_EQ(proxy->connections(), 2u) << "one reconnection";
}

INSTANTIATE_TEST_SUITE_P(Link, CutTest, testing::ValuesIn(kCuts),
                         [](const testing::TestParamInfo<CutCase> &info) { return std::string(info.param.name); });

// A visit lost with the connection and registered again is committed.
TEST_F(LinkTest, ALostVisitRegisteredAgainCommits) {
  StartThroughProxy();
  Patient p(*w, Workload::Jzh('M', 'C', 3));
  p.Begin();
  proxy->ResetAll();
  ASSERT_EQ(p.Call("in_jzmx"), -200);
  for (const char *e : {"in_jzxx", "in_jzmx", "in_jzmx"}) ASSERT_EQ(p.Call(e), 1) << e << ": " << LastMessage();
  EXPECT_EQ(p.Call("commit_hos(1)"), 1) << LastMessage();
  EXPECT_EQ(p.Rows(), "1/2");
}

// A commit the server refuses (a check deferred to the commit) is not done.
TEST_F(LinkTest, ARefusedCommitIsNotReportedAsDone) {
  w = std::make_unique<Workload>(testenv::Backend::PostgreSQL);
  w->desk().Exec(
      "create function refuse_at_commit() returns trigger language plpgsql as "
      "$$ begin raise exception 'refused at commit'; end $$");
  w->desk().Exec(
      "create constraint trigger refuse_at_commit after insert on tbl_jzxx deferrable initially deferred "
      "for each row execute function refuse_at_commit()");
  Connect();
  Patient p(*w, Workload::Jzh('M', 'D', 1));
  p.Begin();
  EXPECT_EQ(p.Call("commit_hos(1)"), -200);
  EXPECT_EQ(LastMessage().rfind(Utf8ToCp936("提交失败,未提交的工作已回滚,请重新录入。"), 0), 0u) << LastMessage();
  EXPECT_NE(LastMessage().find("refused at commit"), std::string::npos) << LastMessage();
  EXPECT_EQ(p.Rows(), "0/0");
  EXPECT_EQ(p.Call("commit_hos(1)"), 1) << "nothing left to commit";
}

// A server that ends transactions left idle too long (the DBA's remedy for
// a counter holding locks): the visit pending in it is lost and said so,
// and the counter goes on.
TEST_F(LinkTest, IdleTransactionEndedByTheServer) {
  w = std::make_unique<Workload>(testenv::Backend::PostgreSQL);
  Connect();
  Patient p(*w, Workload::Jzh('M', 'I', 1));
  p.Begin();
  std::string pid;
  {
    testenv::TestsOwnStatements own;
    medsettle::CRecordsetEx rs(medsettle::Context().database);
    rs.OpenSql("select pg_backend_pid()");
    pid = medsettle::ColumnText(rs, 0);
    rs.Close();
    rs.OpenSql("select set_config('idle_in_transaction_session_timeout', '200', true)");
  }
  // Bounded: the server ends the session a fifth of a second after this.
  for (int i = 0; i < 300; ++i) {
    if (w->desk().Scalar("select count(*) from pg_stat_activity where pid = ?",
                         {Param::Int(medsettle::LeadingInt(pid))}) == "0")
      break;
    usleep(50 * 1000);
  }
  EXPECT_EQ(p.Call("in_jzmx"), -200);
  EXPECT_EQ(LastMessage().rfind(Utf8ToCp936("与医保数据库的连接因空闲过久被数据库结束,") + Utf8ToCp936(kLost) + p.jzh(), 0),
            0u)
      << LastMessage();
  EXPECT_EQ(p.Call("commit_hos(1)"), -200);
  EXPECT_EQ(p.Rows(), "0/0");
  NextVisitGoesThrough(2);
}

// The server turned read-only under the counter, as a standby is after a
// fail-back: the write it refuses counts as a lost link. The connection is
// opened again and the export runs again where it had done nothing yet;
// with the visit pending, the visit is lost and said so.
struct ReadOnlyCase {
  const char *name;
  bool pending;
  const char *meets;
  int rc;
  int commitAfter;
  const char *rows;
};

const ReadOnlyCase kReadOnly[] = {
    {"idle_register_runs_again", false, "in_jzxx", 1, 1, "1/0"},
    {"pending_item_lost", true, "in_jzmx", -200, -200, "0/0"},
    {"pending_compute_lost", true, "mz_compute", -200, -200, "0/0"},
};

void PrintTo(const ReadOnlyCase &c, std::ostream *os) { *os << c.name; }

class ReadOnlyTest : public LinkTest, public testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyTest, TheWriteRefusedCountsAsALostLink) {
  const ReadOnlyCase &c = GetParam();
  w = std::make_unique<Workload>(testenv::Backend::PostgreSQL);
  // A transaction that wrote cannot turn read-only (the driver's savepoint
  // around each statement restores the mode), so for the visit's own
  // tables the server refuses as a standby does, with its state and words,
  // once the session is read-only.
  w->desk().Exec(
      "create function refuse_as_standby() returns trigger language plpgsql as $$ begin "
      "if current_setting('default_transaction_read_only') = 'on' then "
      "raise exception 'cannot execute % in a read-only transaction', tg_op using errcode = '25006'; end if; "
      "return null; end $$");
  for (const char *table : {"tbl_jzxx", "tbl_jzxmmx", "tbl_jzicxx"})
    w->desk().Exec(std::string("create trigger refuse_as_standby before insert or update on ") + table +
                   " for each statement execute function refuse_as_standby()");
  Connect();
  Patient p(*w, Workload::Jzh('M', 'O', 1));
  if (c.pending) p.Begin();
  else ASSERT_EQ(p.Call("ic_read"), 1);
  messages.clear();
  {
    // This session's next transactions are read-only (the server's own
    // refusal between visits).
    testenv::TestsOwnStatements own;
    medsettle::CRecordsetEx rs(medsettle::Context().database);
    rs.OpenSql("select set_config('default_transaction_read_only', 'on', false)");
  }
  if (!c.pending) medsettle::Context().database.Commit();
  EXPECT_EQ(p.Call(c.meets), c.rc) << LastMessage();
  if (c.rc == 1) {
    EXPECT_TRUE(messages.empty()) << messages.front();
  } else {
    const std::string m = LastMessage();
    EXPECT_EQ(m.rfind(Utf8ToCp936("所连的医保数据库已成为只读的备用库(主备切换),与它的连接已断开,") + Utf8ToCp936(kLost) +
                          p.jzh(),
                      0),
              0u)
        << m;
    EXPECT_NE(m.find(Utf8ToCp936("(已重新连接)")), std::string::npos) << m;
    EXPECT_NE(m.find("read-only transaction"), std::string::npos) << m;
  }
  EXPECT_EQ(p.Call("commit_hos(1)"), c.commitAfter) << LastMessage();
  EXPECT_EQ(p.Rows(), c.rows);
  NextVisitGoesThrough(2);
}

INSTANTIATE_TEST_SUITE_P(Link, ReadOnlyTest, testing::ValuesIn(kReadOnly),
                         [](const testing::TestParamInfo<ReadOnlyCase> &info) { return std::string(info.param.name); });

// The server restarted for maintenance: between two exports the counter
// does not notice; inside a visit the visit is lost and said so.
TEST_F(LinkTest, ServerRestart) {
  StartOnOwnServer();
  NextVisitGoesThrough(1);

  server->Restart();
  messages.clear();
  NextVisitGoesThrough(2);
  EXPECT_TRUE(messages.empty()) << messages.front();

  Patient p(*w, Workload::Jzh('M', 'R', 3));
  p.Begin();
  server->Restart();
  EXPECT_EQ(p.Call("in_jzmx"), -200);
  EXPECT_NE(LastMessage().find(Utf8ToCp936(kLost) + p.jzh()), std::string::npos) << LastMessage();
  EXPECT_EQ(p.Call("commit_hos(1)"), -200) << "never 1 for the lost visit";
  EXPECT_EQ(p.Rows(), "0/0");

  Patient q(*w, Workload::Jzh('M', 'R', 4));
  q.Begin();
  server->Restart();
  EXPECT_EQ(q.Call("commit_hos(1)"), -200);
  EXPECT_NE(LastMessage().find(Utf8ToCp936(kLost) + q.jzh()), std::string::npos) << LastMessage();
  EXPECT_EQ(q.Rows(), "0/0");
  NextVisitGoesThrough(5);
}

// The connection lost, and the server refusing a new one for want of
// connections, then for a password changed meanwhile: each said so, and the
// next export after the cause is gone goes on.
TEST_F(LinkTest, ReconnectionRefused) {
  StartOnOwnServer();
  // The library's connection and the desk's own: the role's limit.
  server->Superuser("alter role medsettle connection limit 2");
  Patient p(*w, Workload::Jzh('M', 'F', 1));
  ASSERT_EQ(p.Call("ic_read"), 1);
  w->desk().Exec(
      "select pg_terminate_backend(pid) from pg_stat_activity where usename = 'medsettle' and pid <> "
      "pg_backend_pid()");
  // Another client takes the slot as soon as the library's backend is gone.
  medsettle::Database other;
  for (int i = 0; i < 100 && !other.IsOpen(); ++i) {
    try {
      other.Open(w->ConnectString(), 15);
    } catch (const medsettle::DbError &) {
      usleep(100 * 1000);
    }
  }
  ASSERT_TRUE(other.IsOpen());

  EXPECT_EQ(p.Call("in_jzxx"), -200);
  EXPECT_NE(LastMessage().find(Utf8ToCp936("(重新连接失败:数据库的连接数已满,请稍后重试,仍不行请联系数据库管理员)")),
            std::string::npos)
      << LastMessage();
  EXPECT_NE(LastMessage().find("too many connections"), std::string::npos) << LastMessage();
  other.Close();
  EXPECT_EQ(p.Call("in_jzxx"), 1) << LastMessage();
  EXPECT_EQ(p.Call("commit_hos(1)"), 1) << LastMessage();
  EXPECT_EQ(p.Rows(), "1/0");

  // The password changed while the counter was connected: the login the
  // reconnection sends is refused, and said so.
  server->Superuser("alter role medsettle password 'changed meanwhile'");
  w->desk().Exec(
      "select pg_terminate_backend(pid) from pg_stat_activity where usename = 'medsettle' and pid <> "
      "pg_backend_pid()");
  Patient q(*w, Workload::Jzh('M', 'F', 2));
  EXPECT_EQ(q.Call("ic_read"), -200);
  EXPECT_NE(LastMessage().find(Utf8ToCp936("(重新连接失败:数据库拒绝了登录,请检查口令后重新调用connect_server)")),
            std::string::npos)
      << LastMessage();
  server->Superuser(std::string("alter role medsettle password '") + testenv::kPgPassword + "'");
  EXPECT_EQ(q.Call("ic_read"), 1) << LastMessage();
}

// A network namespace of the test's own with its loopback up, or why there
// cannot be one.
std::string OwnNetwork() {
  if (unshare(CLONE_NEWNET) != 0) return "unshare(CLONE_NEWNET) failed: needs root";
  int status = 0;
  const std::string out = Sh("ip link set lo up", &status);
  return status == 0 ? "" : "ip link set lo up: " + out;
}

// Every packet to and from the server dropped, as a dead line or a lost NAT
// state does: nothing answers, nothing is refused.
class Stall {
 public:
  explicit Stall(int port) {
    const std::string p = std::to_string(port);
    char path[] = "/tmp/medsettle-stall.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    const std::string rules = "table inet medsettle_stall {\n chain out {\n"
                              "  type filter hook output priority 0; policy accept;\n"
                              "  tcp dport " + p + " drop\n  tcp sport " + p + " drop\n }\n}\n";
    const bool written = write(fd, rules.data(), rules.size()) == static_cast<ssize_t>(rules.size());
    close(fd);
    int status = 0;
    const std::string out = written ? Sh(std::string("nft -f ") + path, &status) : "cannot write the rules";
    unlink(path);
    if (!written || status != 0) throw std::runtime_error("nft: " + out);
  }
  ~Stall() { End(); }
  void End() {
    if (on_) Sh("nft delete table inet medsettle_stall");
    on_ = false;
  }

 private:
  bool on_ = true;
};

TEST_F(LinkTest, SilentLink) {
  if (const std::string why = OwnNetwork(); !why.empty()) GTEST_SKIP() << why;
  StartOnOwnServer({{"linktimeout", "3"}});
  NextVisitGoesThrough(1);
  const std::string silent = Utf8ToCp936("与医保数据库的连接3秒无应答,已断开");

  // Between exports: the export ends, and after the link is back the next
  // one reconnects by itself.
  Patient p(*w, Workload::Jzh('M', 'S', 2));
  ASSERT_EQ(p.Call("ic_read"), 1);
  {
    Stall stall(server->port());
    EXPECT_EQ(p.Call("in_jzxx"), -200);
    EXPECT_EQ(LastMessage().rfind(silent, 0), 0u) << LastMessage();
    EXPECT_NE(LastMessage().find(Utf8ToCp936("重新连接失败")), std::string::npos) << LastMessage();
  }
  EXPECT_EQ(p.Call("in_jzxx"), 1) << LastMessage();
  EXPECT_EQ(p.Call("commit_hos(1)"), 1) << LastMessage();
  EXPECT_EQ(p.Rows(), "1/0");

  // Inside a visit: the visit is lost, and said so.
  Patient q(*w, Workload::Jzh('M', 'S', 3));
  q.Begin();
  {
    Stall stall(server->port());
    EXPECT_EQ(q.Call("in_jzmx"), -200);
    EXPECT_EQ(LastMessage().rfind(silent + Utf8ToCp936(",") + Utf8ToCp936(kLost) + q.jzh(), 0), 0u)
        << LastMessage();
  }
  EXPECT_EQ(q.Call("commit_hos(1)"), -200) << "never 1 for the lost visit";
  EXPECT_EQ(q.Rows(), "0/0");
  NextVisitGoesThrough(4);
}

}  // namespace
