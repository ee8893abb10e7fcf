// The mistakes of a counter's first set-up, on both backends: for each, the
// status, what the operator is told, and what is left in the counter's
// directory (never a file whose name or content holds the password).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "desk.h"
#include "frame/connect_messages.h"
#include "frame/context.h"
#include "frame/daily_log.h"
#include "frame/password_cache.h"
#include "frame/text.h"
#include "medsettle.h"

namespace fs = std::filesystem;
using medsettle::Utf8ToCp936;
using testenv::Backend;
using testenv::Desk;

namespace {

// A password no test would write anywhere else.
constexpr char kCanary[] = "Canary-Pw-4711";

std::set<std::string> Files(const std::string &dir) {
  std::set<std::string> out;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    out.insert(fs::relative(e.path(), dir).string());
  return out;
}

struct Mistake {
  const char *name;
  // Sets the desk up wrongly; the desk is ready (schema, start-up rows,
  // hospital.ini, the canary cached) before.
  std::function<void(Desk &)> make;
  int32_t sqliteStatus, pgStatus;
  // Each expected text (UTF-8) is contained in the message at that index;
  // {profile} and {log} stand for the desk's profile.ini and daily log.
  std::vector<std::vector<std::string>> shown;
  bool stored;  // the last message shown is medsettle_last_message()
};

void AddDataSource(Desk &d, const std::string &name, const std::string &body) {
  d.WriteFile("odbc.ini", testenv::Slurp(d.dir() + "/odbc.ini") + "[" + name + "]\n" + body);
}

class SetupMistakesTest : public testing::TestWithParam<Backend> {};

TEST_P(SetupMistakesTest, StatusMessageAndFilesLeft) {
  const bool pg = GetParam() == Backend::PostgreSQL;
  const std::string serial = std::to_string(getpid());
  std::vector<Mistake> mistakes = {
      {"empty DSN, with a default driver that would take the string for a file",
       [](Desk &d) {
         AddDataSource(d, "Default", "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
         d.WriteHospitalIni({{"DSN", "\"\""}});
       },
       -400, -400, {{"hospital.ini的[database1]节DSN键为空"}}, true},
      {"no DSN key (and no data source \"0\")", [](Desk &d) { d.WriteHospitalIni({{"DSN", ""}}); }, -400, -400,
       {{"hospital.ini的[database1]节没有DSN键", "请在该节写上DSN=数据源名"}}, true},
      {"unknown DSN", [](Desk &d) { d.WriteHospitalIni({{"DSN", "nosuch"}}); }, -200, -200,
       {{"无法连接数据源nosuch(用户", "odbc.ini中没有这个数据源", "Data source name not found"}}, true},
      {"missing driver",
       [serial](Desk &d) {
         AddDataSource(d, "nolib" + serial,
                       "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc-absent.so\nDatabase=x.db\n");
         d.WriteHospitalIni({{"DSN", "nolib" + serial}});
       },
       -200, -200, {{"无法连接数据源nolib", "请安装Debian软件包libsqliteodbc", "Can't open lib"}}, true},
      {"driver not registered in odbcinst.ini (its package never installed)",
       [serial](Desk &d) {
         AddDataSource(d, "noreg" + serial, "Driver=SQLite3 Absent\nDatabase=x.db\n");
         d.WriteHospitalIni({{"DSN", "noreg" + serial}});
       },
       -200, -200,
       {{"无法连接数据源noreg", "驱动程序SQLite3 Absent在odbcinst.ini中没有登记", "请安装Debian软件包libsqliteodbc",
         "Data source name not found"}},
       true},
      {"SQLite file in a directory that does not exist",
       [serial](Desk &d) {
         AddDataSource(d, "nodir" + serial,
                       "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\nDatabase=" + d.dir() +
                           "/absent/insurance.db\n");
         d.WriteHospitalIni({{"DSN", "nodir" + serial}});
       },
       -200, -200, {{"无法连接数据源nodir", "目录是否存在"}}, true},
      {"wrong password", [](Desk &) {}, 1, -200,
       {{"无法连接数据源", "数据库拒绝了用户medsettle的登录", "password authentication failed"}}, true},
      // Counts as no password, without a box (SQLite needs none).
      {"profile.ini readable by others",
       [](Desk &) { chmod(medsettle::GeneralProfilePath().c_str(), 0644); }, 1, -200, {}, false},
      {"no parameter rows",
       [](Desk &d) {
         d.Exec("delete from tbl_qfbzcs");
         d.CacheRightPassword();
       },
       -1, -1, {{"系统初始化失败!"}}, false},
      {"no schema",
       [](Desk &d) {
         d.Exec("drop table tbl_qfbzcs");
         d.CacheRightPassword();
       },
       -200, -200, {{"中没有表tbl_qfbzcs", "medsettle db init --dsn"}}, true},
      {"daily log unwritable",
       [](Desk &d) {
         fs::create_directory(medsettle::DailyLogPath());
         d.CacheRightPassword();
       },
       1, 1, {{"日志文件{log}无法写入:Is a directory"}}, true},
  };
  if (geteuid() == 0)  // only root can give the file to another user
    mistakes.push_back({"profile.ini of another user",
                        [](Desk &) { chown(medsettle::GeneralProfilePath().c_str(), 65534, 65534); }, 1, -200,
                        {}, false});
  for (const Mistake &m : mistakes) {
    SCOPED_TRACE(m.name);
    auto desk = std::make_unique<Desk>(GetParam());
    desk->InsertStartupRows();
    desk->WriteHospitalIni();
    desk->CachePassword(kCanary);
    m.make(*desk);
    const std::set<std::string> before = Files(desk->dir());
    std::vector<std::string> shown;
    medsettle_set_message_handler(testenv::CaptureMessage, &shown);
    medsettle::Context().lastMessage.clear();
    const int32_t status = connect_server();
    disconnect_server();
    medsettle_set_message_handler(nullptr, nullptr);
    if (m.name == std::string("wrong password") && !pg) continue;  // SQLite takes any password

    EXPECT_EQ(status, pg ? m.pgStatus : m.sqliteStatus);
    // On PostgreSQL a profile that does not count leaves no password: the
    // login's refusal is shown.
    const std::string name = m.name;
    const size_t refusals =
        (pg && (name == "profile.ini readable by others" || name == "profile.ini of another user")) ? 1 : 0;
    ASSERT_EQ(shown.size(), m.shown.size() + refusals);
    for (size_t i = 0; i < m.shown.size(); ++i)
      for (std::string part : m.shown[i]) {
        for (auto [key, value] : {std::pair<std::string, std::string>{"{profile}", medsettle::GeneralProfilePath()},
                                  {"{log}", medsettle::DailyLogPath()}})
          for (size_t at; (at = part.find(key)) != std::string::npos;) part.replace(at, key.size(), value);
        EXPECT_NE(shown[i].find(Utf8ToCp936(part)), std::string::npos) << i << ": " << shown[i];
      }
    if (m.stored) {
      EXPECT_EQ(std::string(medsettle_last_message()), shown.back());
    }
    // A connection made without the profile's password rewrote it as the
    // user's alone.
    if (status == 1 && name.rfind("profile.ini", 0) == 0) {
      struct stat st{};
      ASSERT_EQ(stat(medsettle::GeneralProfilePath().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 077, 0u);
      EXPECT_EQ(st.st_uid, geteuid());
    }
    EXPECT_EQ(Files(desk->dir()), before);
    for (const auto &e : fs::recursive_directory_iterator(desk->dir())) {
      const std::string rel = fs::relative(e.path(), desk->dir()).string();
      EXPECT_EQ(rel.find(kCanary), std::string::npos) << rel;
      if (!e.is_regular_file() || rel == "config/medsettle/profile.ini") continue;
      const std::string content = testenv::Slurp(e.path().string());
      EXPECT_EQ(content.find(kCanary), std::string::npos) << rel;
      EXPECT_EQ(content.find(testenv::kPgPassword), std::string::npos) << rel;
    }
  }
}

// `medsettle db init` on a schema that is there: it says so, exits 0, keeps
// the rows, and leaves nothing in the counter's directory.
TEST_P(SetupMistakesTest, SchemaAlreadyPresent) {
  Desk desk(GetParam());
  desk.InsertStartupRows();
  desk.WriteHospitalIni();
  desk.CacheRightPassword();
  const std::set<std::string> before = Files(desk.dir());
  const std::string cmd = "MEDSETTLE_DB_PASSWORD='" + std::string(testenv::kPgPassword) + "' " +
                          MEDSETTLE_BINARY_DIR "/bin/medsettle db init --dsn " + desk.dsn() + " --uid " +
                          desk.uid() + " 2>&1 </dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("schema already present on " + desk.dsn()), std::string::npos) << out;
  EXPECT_EQ(Files(desk.dir()), before);
  EXPECT_EQ(connect_server(), 1);  // the parameter rows are kept
  disconnect_server();
}

// Runs fn in a child process in which path cannot be written (but `keep`, a
// file in it, can): a read-only bind mount in a mount namespace of its own
// for root (whom permissions do not stop), the write bits taken away
// otherwise (given back after). What fn returns comes back; nothing when
// path could not be made read-only.
std::optional<std::string> WithReadOnly(const std::string &path, const std::string &keep,
                                        const std::function<std::string()> &fn) {
  const bool root = geteuid() == 0;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  if (!root) chmod(path.c_str(), st.st_mode & ~0222);
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // A mount of its own keeps `keep` writable under the read-only one.
    if (root && (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 (!keep.empty() && mount(keep.c_str(), keep.c_str(), nullptr, MS_BIND, nullptr) != 0) ||
                 mount(path.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
                 mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0))
      _exit(3);
    const std::string out = fn();
    _exit(write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 4);
  }
  close(fds[1]);
  std::string out;
  char buf[1024];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!root) chmod(path.c_str(), st.st_mode);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// A SQLite database this account cannot write, or whose directory it cannot
// write (SQLite creates its journal there at every transaction): refused by
// connect_server naming the file, not at the first write in the middle of a
// visit with the driver's "readonly database".
TEST(SqliteNotWritableTest, RefusedAtConnect) {
  const struct {
    bool directory;
    const char *said;
  } cases[] = {{true, "所在的目录不能由本账户写入"}, {false, "不能由本账户写入"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.directory ? "directory" : "file");
    Desk desk(Backend::SQLite);
    desk.InsertStartupRows();
    const std::string data = desk.dir() + "/data", file = data + "/insurance.db";
    fs::create_directory(data);
    fs::copy_file(desk.dir() + "/insurance.db", file);
    const std::string dsn = "ro" + std::to_string(getpid()) + (c.directory ? "d" : "f");
    AddDataSource(desk, dsn, "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\nDatabase=" + file + "\n");
    desk.WriteHospitalIni({{"DSN", dsn}});
    const std::set<std::string> before = Files(desk.dir());
    const auto out = WithReadOnly(c.directory ? data : file, c.directory ? file : "", [] {
      std::vector<std::string> shown;
      medsettle_set_message_handler(testenv::CaptureMessage, &shown);
      const int32_t status = connect_server();
      std::string out = std::to_string(status) + "\n" + std::to_string(shown.size()) + "\n" +
                        (shown.empty() ? "" : shown.back()) + "\n" + medsettle_last_message();
      disconnect_server();
      return out;
    });
    if (!out) GTEST_SKIP() << "no read-only mount for root here";
    std::vector<std::string> f;  // status, messages shown, the last one, the stored one
    std::stringstream lines(*out);
    for (std::string line; std::getline(lines, line);) f.push_back(line);
    ASSERT_EQ(f.size(), 4u) << *out;
    EXPECT_EQ(f[0], "-200");
    EXPECT_EQ(f[1], "1");
    for (const std::string &part : {"无法连接数据源" + dsn + "(用户", "SQLite数据库文件" + file + std::string(c.said)})
      EXPECT_NE(f[2].find(Utf8ToCp936(part)), std::string::npos) << f[2];
    EXPECT_EQ(f[3], f[2]);
    EXPECT_EQ(Files(desk.dir()), before);
  }
}

// The driver manager names the library it could not load; the operator is
// told the Debian package that ships it.
TEST(DriverPackageTest, FromTheDriverManagersText) {
  const struct {
    const char *text, *package;
  } cases[] = {
      {"[unixODBC][Driver Manager]Can't open lib '/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so' : "
       "file not found",
       "libsqliteodbc"},
      {"[unixODBC][Driver Manager]Can't open lib 'psqlodbca.so' : file not found", "odbc-postgresql"},
      // A driver named in odbc.ini that odbcinst.ini does not register.
      {"[unixODBC][Driver Manager]Can't open lib 'SQLite3' : file not found", "libsqliteodbc"},
      {"[unixODBC][Driver Manager]Can't open lib 'PostgreSQL ANSI' : file not found", "odbc-postgresql"},
      {"[unixODBC][Driver Manager]Can't open lib '/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so'", "tdsodbc"},
      {"[unixODBC][Driver Manager]Can't open lib '/opt/vendor/libvendorodbc.so'", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(medsettle::DriverPackage(c.text), c.package) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Backends, SetupMistakesTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
