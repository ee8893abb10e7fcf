// connect_server, commit_hos and disconnect_server on both backends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "desk.h"
#include "dialect.h"
#include "frame/context.h"
#include "frame/daily_log.h"
#include "frame/password_cache.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "medsettle.h"

using medsettle::Context;
using medsettle::Utf8ToCp936;
using testenv::Backend;
using testenv::Desk;

namespace {

// Messages in order of arrival, so a test can check both how many were shown and what the last one
// said.
struct Captured {
  std::vector<std::string> texts;
};

// The user pointer is the fixture's Captured, so the handler must be removed before the fixture
// goes. The caption is checked on each message, in whichever test it arrives.
void Capture(const char *text, const char *caption, void *user) {
  EXPECT_STREQ(caption, "medsettle");
  static_cast<Captured *>(user)->texts.push_back(text);
}

// Tests fill this by position: calls so far, the password to type, whether to cancel.
struct Login {
  int calls = 0;
  std::string answer;
  bool cancel = false;
};

// Stands in for the operator. The call is counted before the cancel check, so a cancelled prompt
// counts too. Returning 0 cancels and leaves the password buffer as it was; 1 means an answer was
// written, cut to size with its terminating zero.
int AnswerLogin(const char *, const char *, char *password, int size, void *user) {
  auto *l = static_cast<Login *>(user);
  ++l->calls;
  if (l->cancel) return 0;
  snprintf(password, size, "%s", l->answer.c_str());
  return 1;
}

class ConnectionTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    desk = std::make_unique<Desk>(GetParam());
    medsettle_set_message_handler(Capture, &messages);
    medsettle_set_login_handler(nullptr, nullptr);
    // The context is shared by the tests in a process, so a text stored by an earlier one would
    // otherwise still be there.
    Context().lastMessage.clear();
  }
  // Disconnects while the desk still exists, then unhooks the handlers, whose user pointers lead
  // to this fixture or to locals of the test body.
  void TearDown() override {
    disconnect_server();
    medsettle_set_message_handler(nullptr, nullptr);
    medsettle_set_login_handler(nullptr, nullptr);
    desk.reset();
  }
  // A desk that connect_server accepts.
  void Ready(const std::map<std::string, std::string> &keys = {}) {
    // Startup rows, ini and cached password are the three things a connection needs here. Tests
    // that want one of them missing or different do these steps themselves.
    desk->InsertStartupRows();
    desk->WriteHospitalIni(keys);
    desk->CacheRightPassword();
  }
  // True when the current run is on PostgreSQL; tests use it both to skip that backend and to skip
  // the other.
  bool PgOnly() { return GetParam() == Backend::PostgreSQL; }

  std::unique_ptr<Desk> desk;
  Captured messages;
};

TEST_P(ConnectionTest, ReadsSettingsAndStartupParameters) {
  Ready({{"com", "-3"}, {"load", "7"}, {"serverip", "10.1.2.3"}, {"dac", "0"}});
  ASSERT_EQ(connect_server(), 1) << (messages.texts.empty() ? "" : messages.texts.back());
  EXPECT_EQ(Context().com, 1);  // a negative port counts as 1
  EXPECT_EQ(Context().load, 7);
  EXPECT_EQ(Context().dac, 0);
  EXPECT_EQ(Context().serverip, "10.1.2.3");
  EXPECT_EQ(Context().deskey, testenv::kTestKey);
  EXPECT_EQ(Context().workYear, "2026");
  EXPECT_DOUBLE_EQ(Context().poolCeiling, 50000);
  EXPECT_TRUE(messages.texts.empty());
}

TEST_P(ConnectionTest, DefaultsWhenKeysAreAbsent) {
  desk->InsertStartupRows();
  // com stays 0 when given as 0, so only a negative value is raised to 1. The empty dac and load
  // both come out as 1, while an empty deskey stays empty.
  desk->WriteHospitalIni({{"com", "0"}, {"dac", ""}, {"load", ""}, {"deskey", ""}});
  desk->CacheRightPassword();
  ASSERT_EQ(connect_server(), 1);
  EXPECT_EQ(Context().com, 0);
  EXPECT_EQ(Context().dac, 1);
  EXPECT_EQ(Context().load, 1);
  EXPECT_EQ(Context().deskey, "");
  EXPECT_EQ(Context().serverip, "0");
}

// Nothing writes hospital.ini here. The refusal goes both to the handler and to
// medsettle_last_message, with the path that was looked for.
TEST_P(ConnectionTest, MissingHospitalIniIsMinus400WithThePath) {
  ASSERT_EQ(connect_server(), -400);
  std::string expected = Utf8ToCp936("找不到配置文件") + desk->dir() + "/hospital.ini";
  EXPECT_EQ(std::string(medsettle_last_message()), expected);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], expected);
}

// Without a DSN key the data source "0" is opened where odbc.ini has one;
// where it has none, nothing is sent and hospital.ini's key is named.
TEST_P(ConnectionTest, MissingDsnKeyOpensDataSourceZero) {
  desk->InsertStartupRows();
  desk->WriteHospitalIni({{"DSN", ""}});
  EXPECT_EQ(connect_server(), -400);
  const std::string expected = Utf8ToCp936(desk->dir() + "/hospital.ini的[database1]节没有DSN键,"
                                           "odbc.ini中也没有默认的数据源\"0\";请在该节写上DSN=数据源名(odbc.ini中的节名)");
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], expected);
  EXPECT_EQ(std::string(medsettle_last_message()), expected);

  // The desk's own data source under the name "0". Once: the driver manager
  // keeps the sections it has read for the life of the process, so a "0" of
  // a later desk would meet the first one's.
  if (GetParam() != Backend::SQLite) return;
  const std::string ini = desk->ReadFile("odbc.ini");
  const size_t at = ini.find("[" + desk->dsn() + "]");
  ASSERT_NE(at, std::string::npos) << ini;
  // Finds the newline before the next section header. The copy takes one character more to keep
  // that newline, or runs to the end of the file when this section is the last.
  size_t end = ini.find("\n[", at + 1);
  std::string section = ini.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  // The two extra characters are the brackets: for a name of 5 characters, 7 are replaced by [0].
  section.replace(0, desk->dsn().size() + 2, "[0]");
  // A newline goes in only when the file lacks a final one, so that the copied header starts its
  // own line.
  desk->WriteFile("odbc.ini", ini + (ini.empty() || ini.back() == '\n' ? "" : "\n") + section);
  desk->CacheRightPassword();
  messages.texts.clear();
  EXPECT_EQ(connect_server(), 1) << (messages.texts.empty() ? "" : messages.texts.back());
}

// Each case fills one table and leaves the other empty. With no tbl_qfbzcs row the general text is
// expected, with no tbl_ndcs row the one about annual parameters. Both return -1, unlike the -200
// of a table that doesn't exist.
TEST_P(ConnectionTest, EmptyStartupTablesNameTheTable) {
  struct Case {
    bool ceiling, annual;
    const char *message, *table;
  } cases[] = {{false, true, "系统初始化失败!", "tbl_qfbzcs"},
               {true, false, "系统初始化失败!没有年度参数!", "tbl_ndcs"}};
  for (const Case &c : cases) {
    disconnect_server();  // the refused connection stays open with its transaction
    desk->Exec("delete from tbl_qfbzcs");
    desk->Exec("delete from tbl_ndcs");
    if (c.ceiling) desk->Exec("insert into tbl_qfbzcs (nd, tczgxe) values ('2026', null)");
    if (c.annual) desk->Exec("insert into tbl_ndcs values ('2027', '1', 'x')");
    desk->WriteHospitalIni();
    desk->CacheRightPassword();
    messages.texts.clear();
    // A marker: if the refusal stored its text, this value would be gone afterwards.
    Context().lastMessage = "before";
    EXPECT_EQ(connect_server(), -1) << c.message;
    // The one fixed text as it stands, not stored.
    EXPECT_EQ(messages.texts, std::vector<std::string>{Utf8ToCp936(c.message)}) << c.table;
    EXPECT_EQ(Context().lastMessage, "before");
  }
}

// A null ceiling is read as 0 and doesn't refuse the connection, since the row itself exists. The
// year comes from tbl_ndcs and not from the 2026 beside the ceiling, and a two-character one is
// kept as it is.
TEST_P(ConnectionTest, NullCeilingAndShortYear) {
  desk->Exec("insert into tbl_qfbzcs (nd, tczgxe) values ('2026', null)");
  desk->Exec("insert into tbl_ndcs values ('20', '1', 'x')");
  desk->WriteHospitalIni();
  desk->CacheRightPassword();
  ASSERT_EQ(connect_server(), 1);
  EXPECT_EQ(Context().poolCeiling, 0);
  EXPECT_EQ(Context().workYear, "20");
}

TEST_P(ConnectionTest, MissingTableIsMinus200WithDriverText) {
  Ready();
  desk->Exec("drop table tbl_ndcs");
  EXPECT_EQ(connect_server(), -200);
  ASSERT_EQ(messages.texts.size(), 1u);
  // Only the table's name is looked for, because the rest of the wording is the driver's and
  // differs between backends.
  EXPECT_NE(messages.texts[0].find("tbl_ndcs"), std::string::npos) << messages.texts[0];
}

// The SQLite connection's page cache is bounded, so that memory stays flat as
// the database grows; a site can set its own bound or keep SQLite's.
TEST_P(ConnectionTest, SqlitePageCacheBound) {
  if (PgOnly()) GTEST_SKIP() << "a SQLite setting";
  const struct {
    const char *setting;  // nullptr: the key is absent
    // SQLite reports a cache size given in KiB as a negative number, so a setting of 1024 reads
    // back as -1024; a positive number would count pages. Zero, negative and non-numeric settings
    // leave the default alone.
    const char *cacheSize;
  } cases[] = {
      {nullptr, "-256"}, {"1024", "-1024"}, {"1", "-1"},
      // SQLite's own default (2000 KiB) stays.
      {"0", "-2000"}, {"-5", "-2000"}, {"many", "-2000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(absent)");
    // Closes the previous case's connection before Ready writes to the same desk again.
    disconnect_server();
    if (c.setting)
      Ready({{"sqlitecache", c.setting}});
    else
      Ready();
    ASSERT_EQ(connect_server(), 1);
    testenv::TestsOwnStatements own;
    medsettle::CRecordsetEx rs(Context().database);
    rs.OpenSql("PRAGMA cache_size");
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(medsettle::ColumnText(rs, 0), c.cacheSize);
  }
}

// The daily log that would lose a card write's evidence is named at
// connection, before any card is touched; the connection itself stands.
TEST_P(ConnectionTest, UnwritableDailyLogIsSaidAtConnection) {
  Ready();
  const std::string log = medsettle::DailyLogPath();
  // A directory in the log's place makes opening it for writing fail even for root, whom
  // permission bits wouldn't stop.
  ASSERT_EQ(mkdir(log.c_str(), 0755), 0);
  EXPECT_EQ(connect_server(), 1);
  ASSERT_EQ(messages.texts.size(), 1u);
  const std::string expected =
      Utf8ToCp936("日志文件") + log + Utf8ToCp936("无法写入:Is a directory;请检查该目录能否由本账户写入、磁盘是否已满");
  EXPECT_EQ(messages.texts[0], expected);
  EXPECT_EQ(std::string(medsettle_last_message()), expected);
  // The directory is still empty, so rmdir can take it away and free the path.
  rmdir(log.c_str());
}

// Flag 1 commits, 0 rolls back, and other values return -1 without ending the transaction. The
// count follows that: A is committed and gives 1, B is rolled back and C is dropped by the
// disconnect, so it stays 1.
TEST_P(ConnectionTest, CommitHosFlags) {
  Ready();
  ASSERT_EQ(connect_server(), 1);
  ASSERT_EQ(Context().database.transactions(), true);
  medsettle::ExecuteStatement(Context().database, "insert into tbl_xt values ('A')");
  EXPECT_EQ(commit_hos(2), -1);
  EXPECT_EQ(commit_hos(-1), -1);
  EXPECT_EQ(commit_hos(1), 1);  // the insert survived the refused flags
  EXPECT_EQ(desk->Scalar("select count(*) from tbl_xt"), "1");

  medsettle::ExecuteStatement(Context().database, "insert into tbl_xt values ('B')");
  EXPECT_EQ(commit_hos(0), 1);
  EXPECT_EQ(desk->Scalar("select count(*) from tbl_xt"), "1");
  // Still in a transaction after each end.
  medsettle::ExecuteStatement(Context().database, "insert into tbl_xt values ('C')");
  EXPECT_EQ(disconnect_server(), 1);
  EXPECT_EQ(desk->Scalar("select count(*) from tbl_xt"), "1");
}

// The second connect succeeds without a disconnect before it, but the open insert is lost. The
// commit that follows still returns 1, with nothing left to write.
TEST_P(ConnectionTest, SecondConnectDropsUncommittedWork) {
  Ready();
  ASSERT_EQ(connect_server(), 1);
  medsettle::ExecuteStatement(Context().database, "insert into tbl_xt values ('A')");
  ASSERT_EQ(connect_server(), 1);
  EXPECT_EQ(commit_hos(1), 1);
  EXPECT_EQ(desk->Scalar("select count(*) from tbl_xt"), "0");
}

// Disconnecting with nothing open succeeds silently, so the single message expected comes from
// commit_hos.
TEST_P(ConnectionTest, ExportsWithoutConnectionRefuse) {
  EXPECT_EQ(disconnect_server(), 1);
  EXPECT_EQ(commit_hos(1), -1);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], Utf8ToCp936("数据库未连接!请先调用connect_server"));
}

// No password is cached at first, so the login handler must be asked. What it answered is stored
// only in a file private to the account, and the second connect leaves the call count at 1.
TEST_P(ConnectionTest, CachesThePasswordThatWorked) {
  if (!PgOnly()) GTEST_SKIP() << "the SQLite driver takes any password";
  desk->InsertStartupRows();
  desk->WriteHospitalIni();
  Login login{0, testenv::kPgPassword, false};
  medsettle_set_login_handler(AnswerLogin, &login);
  ASSERT_EQ(connect_server(), 1);
  EXPECT_EQ(login.calls, 1);
  EXPECT_EQ(medsettle::ReadCachedPassword(), testenv::kPgPassword);
  struct stat st;
  ASSERT_EQ(stat(medsettle::GeneralProfilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The next connection uses the cache and asks no one.
  ASSERT_EQ(connect_server(), 1);
  EXPECT_EQ(login.calls, 1);
}

// The three stages build on each other: the wrong password must still be cached after the refusal
// and the cancel for the last stage to show it replaced. A refusal with no handler is -200, a
// cancel is -1.
TEST_P(ConnectionTest, RefusedPasswordAndCancelledLogin) {
  if (!PgOnly()) GTEST_SKIP() << "the SQLite driver takes any password";
  desk->InsertStartupRows();
  desk->WriteHospitalIni();
  desk->CachePassword("wrong");
  // Nobody to ask: the driver's refusal.
  EXPECT_EQ(connect_server(), -200);
  ASSERT_FALSE(messages.texts.empty());
  EXPECT_NE(messages.texts.back().find("password authentication failed"), std::string::npos);
  // The operator cancels.
  Login cancel{0, "", true};
  medsettle_set_login_handler(AnswerLogin, &cancel);
  EXPECT_EQ(connect_server(), -1);
  EXPECT_EQ(cancel.calls, 1);
  EXPECT_EQ(medsettle::ReadCachedPassword(), "wrong");
  // The operator types the right one: it replaces the cached one.
  Login right{0, testenv::kPgPassword, false};
  medsettle_set_login_handler(AnswerLogin, &right);
  EXPECT_EQ(connect_server(), 1);
  EXPECT_EQ(medsettle::ReadCachedPassword(), testenv::kPgPassword);
}

// Mode 0644 lets others read the file, so its password is ignored although it is the right one. On
// PostgreSQL that leads to one login prompt, and storing the answer restores mode 0600.
TEST_P(ConnectionTest, ProfileReadableByOthersCountsAsEmpty) {
  Ready();
  chmod(medsettle::GeneralProfilePath().c_str(), 0644);
  EXPECT_EQ(medsettle::ReadCachedPassword(), "");
  if (PgOnly()) {
    Login login{0, testenv::kPgPassword, false};
    medsettle_set_login_handler(AnswerLogin, &login);
    EXPECT_EQ(connect_server(), 1);
    EXPECT_EQ(login.calls, 1);
    struct stat st;
    ASSERT_EQ(stat(medsettle::GeneralProfilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // rewritten private
  }
}

// Runs each test once per backend that Backends() returns, with the backend in the test's name;
// GetParam tells the test which one it has.
INSTANTIATE_TEST_SUITE_P(Backends, ConnectionTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
