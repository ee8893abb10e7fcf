// `medsettle db init` on both backends: a new schema, one already there, the
// demo rows added later, and --force; a data source that cannot be opened.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "desk.h"
#include "frame/errors.h"

using testenv::Backend;
using testenv::Desk;

namespace {

// Runs the built medsettle binary through the shell and checks both what it prints and what the
// database holds afterwards. For each TEST_P a new Desk without a schema is made, once per
// backend; Init builds the arguments from that desk's data source and user, Run executes them, and
// desk->Exec and desk->Scalar alter or read the tables between runs. Later runs in a test rely on
// the state the earlier ones left, so their order matters. The connection failures are a plain
// TEST with a SQLite desk of its own, whose odbc.ini gets broken entries added.
class DbInitTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { desk = std::make_unique<Desk>(GetParam(), /*withSchema=*/false); }

  // Runs `medsettle ARGS` in the desk with the desk's data source; returns
  // the exit status, the output in *out.
  int Run(const std::string &args, std::string *out) {
    // The assignment in front sets the password for this one command and leaves the test process's
    // environment alone. args is pasted in unquoted, so the shell splits it into words. popen
    // reads only stdout, hence 2>&1, and with /dev/null as stdin nothing can wait for input.
    std::string cmd = "MEDSETTLE_DB_PASSWORD='" + std::string(testenv::kPgPassword) + "' " +
                      MEDSETTLE_BINARY_DIR "/bin/medsettle " + args + " 2>&1 </dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    // -1 lies outside the exit statuses 0 to 255, so a command that did not start, or was ended by
    // a signal, matches no status a test expects.
    if (!p) return -1;
    // Tests reuse one string for several runs; without this a find could match text from an
    // earlier run.
    out->clear();
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Init(const std::string &more = "") {
    return "db init --dsn=" + desk->dsn() + " --uid " + desk->uid() + (more.empty() ? "" : " " + more);
  }

  std::unique_ptr<Desk> desk;
};

TEST_P(DbInitTest, SecondInitSaysPresentAndKeepsRows) {
  std::string out;
  ASSERT_EQ(Run(Init(), &out), 0) << out;
  EXPECT_NE(out.find("created the insurance schema"), std::string::npos) << out;
  // A marker row: an init that dropped and recreated the tables would lose it, and the count below
  // would be 0.
  desk->Exec("insert into tbl_xt values ('KEEP')");
  ASSERT_EQ(Run(Init(), &out), 0) << out;
  EXPECT_NE(out.find("schema already present on " + desk->dsn()), std::string::npos) << out;
  EXPECT_EQ(out.find("already exists"), std::string::npos) << out;  // no raw DDL error
  EXPECT_EQ(desk->Scalar("select count(*) from tbl_xt"), "1");
}

TEST_P(DbInitTest, DemoRowsJoinAnEmptySchemaOnly) {
  std::string out;
  ASSERT_EQ(Run(Init(), &out), 0) << out;
  // A key that cannot sign is refused before anything is written.
  EXPECT_EQ(Run(Init("--demo 12ab"), &out), 2) << out;
  EXPECT_EQ(desk->Scalar("select count(*) from tbl_xt"), "0");
  // The key is joined with '=' here and given as a separate word in the second attempt, so both
  // spellings reach the command.
  ASSERT_EQ(Run(Init(std::string("--demo=") + testenv::kTestKey), &out), 0) << out;
  EXPECT_NE(out.find("added the demo parameter rows"), std::string::npos) << out;
  EXPECT_EQ(desk->Scalar("select count(*) from tbl_ndcs"), "1");
  // A second time would mix two parameter sets.
  EXPECT_EQ(Run(Init(std::string("--demo ") + testenv::kTestKey), &out), 1) << out;
  EXPECT_NE(out.find("already holds parameter rows"), std::string::npos) << out;
  // Still 1: the refused run did not add its rows before noticing the first set.
  EXPECT_EQ(desk->Scalar("select count(*) from tbl_ndcs"), "1");
}

TEST_P(DbInitTest, ForceRecreatesAndIncompleteSchemaIsNamed) {
  std::string out;
  ASSERT_EQ(Run(Init(std::string("--demo ") + testenv::kTestKey), &out), 0) << out;
  // One missing table makes the schema neither new nor present. A plain init must then stop with
  // status 1 and name the table, and only --force may rebuild.
  desk->Exec("drop table tbl_hmd");
  EXPECT_EQ(Run(Init(), &out), 1) << out;
  EXPECT_NE(out.find("incomplete: tbl_hmd missing"), std::string::npos) << out;
  ASSERT_EQ(Run(Init("--force"), &out), 0) << out;
  // The demo run had filled tbl_ndcs, so 0 shows that --force emptied it. The query on tbl_hmd
  // could not run at all unless the dropped table were back.
  EXPECT_EQ(desk->Scalar("select count(*) from tbl_ndcs"), "0");
  EXPECT_EQ(desk->Scalar("select count(*) from tbl_hmd"), "0");
}

// init makes the insurer's schema (and the demo's item names), never the
// central record of card writes; upgrade adds that, once.
TEST_P(DbInitTest, UpgradeAloneAddsTheCentralRecord) {
  std::string out;
  ASSERT_EQ(Run(Init(), &out), 0) << out;
  EXPECT_THROW(desk->Scalar("select count(*) from tbl_jzicyt"), medsettle::DbError);
  EXPECT_EQ(desk->Scalar("select count(*) from tbl_ypml where ypmc is null"), "0");
  const std::string upgrade = "db upgrade --dsn=" + desk->dsn() + " --uid " + desk->uid();
  ASSERT_EQ(Run(upgrade, &out), 0) << out;
  EXPECT_NE(out.find("added the central record of card writes (tbl_jzicyt)"), std::string::npos) << out;
  EXPECT_EQ(desk->Scalar("select count(*) from tbl_jzicyt"), "0");
  ASSERT_EQ(Run(upgrade, &out), 0) << out;
  EXPECT_NE(out.find("already present"), std::string::npos) << out;
  EXPECT_EQ(Run(upgrade + " --force", &out), 2) << out;
}

// What connect_server refuses without a box of its own is told here: the
// start-up tables without rows, and card writes left unfinished.
TEST_P(DbInitTest, TellsOfMissingStartupRowsAndOpenCardWrites) {
  std::string out;
  ASSERT_EQ(Run(Init(), &out), 0) << out;
  for (const char *table : {"tbl_qfbzcs", "tbl_ndcs"})
    EXPECT_NE(out.find(std::string("note: ") + table + " holds no rows, so connect_server refuses (-1)"),
              std::string::npos)
        << out;
  desk->InsertStartupRows();
  // The central record, where the insurer keeps it, names another
  // counter's unfinished write as well.
  ASSERT_EQ(Run("db upgrade --dsn=" + desk->dsn() + " --uid " + desk->uid(), &out), 0) << out;
  desk->Exec("insert into tbl_jzicyt (ZT, JZBJ, JZH, TYBZ, SCBM) values ('A', '10', 'MZ1', '0', 'B1')");
  ASSERT_EQ(Run(Init(), &out), 0) << out;
  EXPECT_EQ(out.find("holds no rows"), std::string::npos) << out;
  EXPECT_NE(out.find("note: 1 card write(s) left unfinished"), std::string::npos) << out;
  EXPECT_NE(out.find("medsettle pending"), std::string::npos) << out;
}

TEST_P(DbInitTest, UsageErrorsAreOneLineAndStatusTwo) {
  const struct {
    const char *args, *line;
  } cases[] = {
      {"db init", "medsettle db: --dsn is required; see 'medsettle db --help'\n"},
      {"db int --dsn x", "medsettle db: unknown subcommand 'int' (did you mean 'init'?); see 'medsettle db --help'\n"},
      {"db init --dns x", "medsettle db: unknown option '--dns' (did you mean '--dsn'?); see 'medsettle db --help'\n"},
      {"dv init", "medsettle: 'dv' is not a command (did you mean 'db'?); see 'medsettle --help'\n"},
      {"db init --dsn=", "medsettle db: --dsn is empty; see 'medsettle db --help'\n"},
      {"db init --dsn x --demo 12ab",
       "medsettle db: --demo takes the 16 digits of hospital.ini's deskey; see 'medsettle db --help'\n"},
  };
  for (const auto &c : cases) {
    std::string out;
    EXPECT_EQ(Run(c.args, &out), 2) << c.args;
    // Compares the whole output, so a second line, such as a driver's complaint about the data
    // source x, fails the row as well.
    EXPECT_EQ(out, c.line);
  }
}

// A data source that cannot be opened: what to check, then the driver
// manager's words, as connect_server says it at the counter.
TEST(DbInitConnectTest, SaysWhatToCheck) {
  Desk desk(Backend::SQLite, /*withSchema=*/false);
  // The process id keeps these data source names apart from those of another test process and from
  // any the machine has.
  const std::string serial = std::to_string(getpid());
  // WriteFile gets the desk's existing odbc.ini text with two sections appended. The nosuch name
  // is left out, since its absence is what that row tests.
  desk.WriteFile("odbc.ini", testenv::Slurp(desk.dir() + "/odbc.ini") + "[noreg" + serial +
                                 "]\nDriver=PostgreSQL Absent\n[nolib" + serial +
                                 "]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc-absent.so\n");
  // Three stages of failure: the name is not in odbc.ini, the name is there but its driver is not
  // registered, and the driver is given as a path where no library can be loaded.
  const struct {
    std::string dsn, says;
  } cases[] = {
      {"nosuch" + serial, "cannot connect to nosuch" + serial + " as his: odbc.ini has no data source of that name"},
      {"noreg" + serial, "its driver 'PostgreSQL Absent' is not registered in odbcinst.ini: install the Debian "
                         "package odbc-postgresql (apt-get install odbc-postgresql)"},
      {"nolib" + serial, "its ODBC driver cannot be loaded: install the Debian package libsqliteodbc"},
  };
  for (const auto &c : cases) {
    const std::string cmd = MEDSETTLE_BINARY_DIR "/bin/medsettle db init --dsn " + c.dsn + " --uid his 2>&1 </dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = pclose(p);
    // Both halves are needed: the exit status means something only if the process ended by itself
    // and was not killed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_NE(out.find("[unixODBC][Driver Manager]"), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DbInitTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
