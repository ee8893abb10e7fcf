// `medsettle audit` over a day's database on both backends: clean, with
// placeholder rows, and with one row changed behind the library's back at a
// time; the demo's database; the exit statuses of bad usage and of a
// database that cannot be reached.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "day_scenario.h"
#include "desk.h"
#include "medsettle.h"

using daytest::DayScenario;
using testenv::Backend;

namespace {

// The summary line of a table: "checked passed failed skipped" (a hand
// scan: <regex> trips GCC 12's uninitialised-use warning in the sanitizer
// build).
std::string Counts(const std::string &out, const std::string &table) {
  // Each line is split on white space, so column widths don't matter. A table that is missing
  // yields a text naming it, which makes the failed comparison readable.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name, n[4], extra;
    // The first word must equal the table name in full, so a "FAILED tbl_jzxx ..." line is passed
    // over. A blank line fails the extraction and is passed over too.
    if (!(fields >> name) || name != table) continue;
    // Exactly four fields must follow the name. Prose that happens to start with a table name has
    // too few or too many and does not count as a summary.
    if (!(fields >> n[0] >> n[1] >> n[2] >> n[3]) || (fields >> extra)) continue;
    bool numbers = true;
    // Digits alone are accepted, so four words after the name are not taken for counts.
    for (const auto &f : n) numbers = numbers && f.find_first_not_of("0123456789") == std::string::npos;
    if (numbers) return n[0] + " " + n[1] + " " + n[2] + " " + n[3];
  }
  return "<no line for " + table + ">";
}

class AuditTest : public testing::TestWithParam<Backend> {};

// Starts from a day that audits clean, then changes one row per case, audits in both output forms
// and puts the row back. The cases share one database, so each depends on the restore before it.
TEST_P(AuditTest, TamperedRowsFailOneAtATime) {
  DayScenario day(GetParam());
  testenv::Desk &d = day.desk();
  std::string out;
  ASSERT_EQ(day.Tool("audit", &out), 0) << out;
  // Placeholders are skipped: the zllb row written with dac=0, the visits
  // never written to the card (MZ0003, MZ0004).
  EXPECT_EQ(Counts(out, "tbl_zllb"), "2 1 0 1") << out;
  // Seven rows come from six visits, because the refunded MZ0002 has a second row with tybz=1.
  EXPECT_EQ(Counts(out, "tbl_jzxx"), "7 5 0 2") << out;
  // Eight items: one each for MZ0005, MZ0001, ZY0001 and MZ0003, two for MZ0002 and the two of its
  // reversal.
  EXPECT_EQ(Counts(out, "tbl_jzxmmx"), "8 8 0 0") << out;
  EXPECT_EQ(Counts(out, "tbl_fdjscs"), "3 3 0 0") << out;
  EXPECT_NE(out.find("every code verifies"), std::string::npos) << out;

  // A stored code in lower case: the first code with a letter in it.
  const auto codes = d.Query("select zldm, dac from tbl_zlxmmx union all select ypdm, dac from tbl_ypml");
  // Which codes contain a letter depends on the signing, so the row is found at run time. The
  // query has no order, and either table's row will do.
  std::string lowerTable, lowerKey;
  for (const auto &row : codes)
    if (row[1].find_first_of("ABCDEF") != std::string::npos) {
      lowerTable = row[0] == "Z001" ? "tbl_zlxmmx" : "tbl_ypml";
      lowerKey = row[0];
      break;
    }
  // With digits alone, lower() would change nothing and the last case would expect a failure that
  // cannot come, so the test stops here.
  ASSERT_FALSE(lowerKey.empty()) << "no code with a letter to lower";
  const std::string lowerColumn = lowerTable == "tbl_zlxmmx" ? "zldm" : "ypdm";

  // The restore must select the row as tampering left it: the band edge moves from 10000 to 9000,
  // so its restore looks for 9000. The key is written as the audit prints it. An empty tamper
  // marks the case whose statements are built in the loop.
  const struct Case {
    const char *what, *tamper, *restore, *table, *key;
  } cases[] = {
      {"a drug price", "update tbl_ypml set dj = 31 where ypdm = 'D001'",
       "update tbl_ypml set dj = 30 where ypdm = 'D001'", "tbl_ypml", "ypdm=D001"},
      {"a treatment price", "update tbl_zlxmmx set dj = 13 where zldm = 'Z001'",
       "update tbl_zlxmmx set dj = 12.5 where zldm = 'Z001'", "tbl_zlxmmx", "zldm=Z001"},
      {"an annual parameter", "update tbl_ndcs set csz = '2'", "update tbl_ndcs set csz = '1'", "tbl_ndcs",
       "jzny=202612"},
      {"a deductible", "update tbl_qfbzcs set qfje = 900 where yydm = 'H0001'",
       "update tbl_qfbzcs set qfje = 1000 where yydm = 'H0001'", "tbl_qfbzcs", "nd=2026,yydm=H0001,ryxz=11,zycs=1"},
      {"a category ratio", "update tbl_yplb set zfbl = 0.05 where lbdm = 'YA'",
       "update tbl_yplb set zfbl = 0.1 where lbdm = 'YA'", "tbl_yplb", "lbdm=YA,ryxz=11"},
      {"a band edge", "update tbl_fdjscs set je = 9000 where je = 10000",
       "update tbl_fdjscs set je = 10000 where je = 9000", "tbl_fdjscs",
       "yydm=H0001,xzbj=10,ryxz=11,nd=2026,jfnx=0,je=9000.00"},
      {"an item quantity", "update tbl_jzxmmx set sl = 3 where jzh = 'MZ0001'",
       "update tbl_jzxmmx set sl = 2 where jzh = 'MZ0001'", "tbl_jzxmmx", "jzbj=10,jzh=MZ0001,tybz=0,xh=1"},
      {"an item amount", "update tbl_jzxmmx set je = 70 where jzh = 'MZ0001'",
       "update tbl_jzxmmx set je = 60 where jzh = 'MZ0001'", "tbl_jzxmmx", "jzbj=10,jzh=MZ0001,tybz=0,xh=1"},
      {"a reversed item's amount", "update tbl_jzxmmx set je = -20 where jzh = 'MZ0002' and tybz = '1' and xh = 2",
       "update tbl_jzxmmx set je = -30 where jzh = 'MZ0002' and tybz = '1' and xh = 2", "tbl_jzxmmx",
       "jzbj=10,jzh=MZ0002,tybz=1,xh=2"},
      {"a settled visit's card amount", "update tbl_jzxx set kfje = 64 where jzh = 'MZ0001'",
       "update tbl_jzxx set kfje = 54 where jzh = 'MZ0001'", "tbl_jzxx", "jzbj=10,jzh=MZ0001,tybz=0"},
      {"a reversal's cash amount", "update tbl_jzxx set xjje = -50 where jzh = 'MZ0002' and tybz = '1'",
       "update tbl_jzxx set xjje = -60 where jzh = 'MZ0002' and tybz = '1'", "tbl_jzxx",
       "jzbj=10,jzh=MZ0002,tybz=1"},
      {"a stay's pooled fund", "update tbl_jzxx set tcje = 1700 where jzh = 'ZY0001'",
       "update tbl_jzxx set tcje = 1600 where jzh = 'ZY0001'", "tbl_jzxx", "jzbj=20,jzh=ZY0001,tybz=0"},
      {"a code in lower case", "", "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string tamper = c.tamper, restore = c.restore, table = c.table, key = c.key;
    if (tamper.empty()) {
      // Only the letter case of the stored code changes, none of the values it covers, so this
      // case fails only if codes are compared with case respected.
      tamper = "update " + lowerTable + " set dac = lower(dac) where " + lowerColumn + " = '" + lowerKey + "'";
      restore = "update " + lowerTable + " set dac = upper(dac) where " + lowerColumn + " = '" + lowerKey + "'";
      table = lowerTable;
      key = lowerColumn + "=" + lowerKey;
    }
    d.Exec(tamper);
    EXPECT_EQ(day.Tool("audit", &out), 1) << out;
    // The colon directly after the key makes the match cover the whole key, so a longer key with
    // the same beginning would not satisfy it.
    EXPECT_NE(out.find("FAILED " + table + " " + key + ":"), std::string::npos) << out;
    // One row failed, and every other row is as before.
    EXPECT_EQ(Counts(out, "all"), "26 22 1 3") << out;
    // The machine-readable list names the same row, and only it.
    EXPECT_EQ(day.Tool("audit --csv --table " + table, &out), 1) << out;
    // A key of several columns contains commas and so stands in quotes in the CSV, as in
    // "jzbj=10,jzh=MZ0001,tybz=0"; a single-column key such as ypdm=D001 stands bare.
    const std::string field = key.find(',') == std::string::npos ? key : "\"" + key + "\"";
    // The leading newline ties the match to the start of a line.
    EXPECT_NE(out.find("\nfailed," + table + "," + field + ","), std::string::npos) << out;
    // Without this the next case would find two failed rows and its totals would be off.
    d.Exec(restore);
  }
  // A clean result at the end shows that the restores brought back the signed values, the
  // upper-case code included.
  EXPECT_EQ(day.Tool("audit", &out), 0) << out;
}

TEST_P(AuditTest, AVisitWrittenTwiceIsCheckedOverTheEarlierWritesTime) {
  DayScenario day(GetParam());
  testenv::Desk &d = day.desk();
  // MZ0003, pending, is written at 14:30, computed again and written again
  // at 14:40. The last code covers 14:30, which the row no longer holds.
  ASSERT_EQ(day.counter().Connect(), 1);
  char o[12][65] = {};
  ASSERT_EQ(ic_read(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9]), 1);
  ASSERT_EQ(ic_write("H1", "H2", "MZ0003", daytest::kBxh, "10.00", "8", "2026-12-22 14:30:00", "10"), 1);
  // Computing again while the row still holds 14:30 is what makes the code cover that time; the
  // write below then moves the row to 14:40.
  ASSERT_EQ(mz_compute("H0001", "MZ0003", daytest::kBxh, "100", o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]), 1);
  ASSERT_EQ(ic_write("H1", "H2", "MZ0003", daytest::kBxh, "10.00", "8", "2026-12-22 14:40:00", "10"), 1);
  disconnect_server();
  ASSERT_EQ(d.Scalar("select jzrq2 from tbl_jzxx where jzh = 'MZ0003'"), "2026-12-22 14:40:00");

  std::string out;
  // The earlier write's time from its card record.
  EXPECT_EQ(day.Tool("audit --table tbl_jzxx", &out), 0) << out;
  // MZ0003 now has a real code and is checked, so 5 passed and 2 skipped become 6 and 1. MZ0004 is
  // the one still skipped.
  EXPECT_EQ(Counts(out, "tbl_jzxx"), "7 6 0 1") << out;
  // Without the card records (written without a reader), the failure says why.
  d.Exec("delete from tbl_jzicyt where JZH = 'MZ0003'");
  EXPECT_EQ(day.Tool("audit --table tbl_jzxx", &out), 1) << out;
  EXPECT_NE(out.find("FAILED tbl_jzxx jzbj=10,jzh=MZ0003,tybz=0:"), std::string::npos) << out;
  EXPECT_NE(out.find("written to the card 2 times"), std::string::npos) << out;
  // The same row moves from passed to failed; it is not counted as skipped.
  EXPECT_EQ(Counts(out, "tbl_jzxx"), "7 5 1 1") << out;
}

INSTANTIATE_TEST_SUITE_P(Backends, AuditTest, testing::ValuesIn(testenv::Backends()), testenv::BackendParamName);

TEST(AuditDemo, TheDemoDatabaseAuditsClean) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/medsettle-audit-demo.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  int status = -1;
  std::string out = testenv::RunTool(std::string("demo ") + dir + "/desk </dev/null", &status);
  ASSERT_EQ(status, 0) << out;
  // ODBCINI is a relative path, so the cd must come first. It points unixODBC at the demo's own
  // data sources.
  std::string cmd = std::string("cd ") + dir + "/desk && ODBCINI=./odbc.ini " MEDSETTLE_BINARY_DIR
                    "/bin/medsettle audit 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  out.clear();
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  status = pclose(p);
  // pclose returns a wait status, not an exit code, hence the macros. These checks do not end the
  // test when they fail, so the directory below is still removed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("every code verifies"), std::string::npos) << out;
  EXPECT_EQ(Counts(out, "tbl_jzxx"), "3 3 0 0") << out;
  std::system((std::string("rm -rf ") + dir).c_str());
}

// Empty tables verify nothing: the audit says so and does not pass, in
// either output, with or without the placeholder rows it skips.
TEST(AuditOfNothing, SaysNoRowWasCheckedAndExitsFour) {
  testenv::Desk desk(Backend::SQLite);
  desk.WriteHospitalIni();
  desk.CacheRightPassword();
  // These are the nine tables whose rows carry a code. One left filled could give the audit
  // something to check and change the status.
  for (const char *t : {"tbl_ndcs", "tbl_ypml", "tbl_yplb", "tbl_zlxmmx", "tbl_zllb", "tbl_qfbzcs",
                        "tbl_fdjscs", "tbl_jzxmmx", "tbl_jzxx"})
    desk.Exec(std::string("delete from ") + t);
  int status = -1;
  std::string out = testenv::RunTool("audit", &status);
  EXPECT_EQ(status, 4) << out;
  EXPECT_NE(out.find("no row's code was checked: the tables audited hold no row"), std::string::npos) << out;
  // Zero failures among zero rows must not be reported as success.
  EXPECT_EQ(out.find("every code verifies"), std::string::npos) << out;
  out = testenv::RunTool("audit --csv", &status);
  EXPECT_EQ(status, 4) << out;
  EXPECT_NE(out.find("medsettle audit: no row's code was checked"), std::string::npos) << out;
  // The table now holds one row, but its placeholder code is skipped. Nothing has been checked, so
  // the status stays 4 and just the explanation differs.
  desk.Exec("insert into tbl_zllb values ('ZA', '11', 0.1, '88888888')");
  out = testenv::RunTool("audit --table tbl_zllb", &status);
  EXPECT_EQ(status, 4) << out;
  EXPECT_NE(out.find("hold only rows with the placeholder code"), std::string::npos) << out;
}

TEST(AuditUsage, StatusTwoForUsageThreeForTheDatabase) {
  testenv::Desk desk(Backend::SQLite);
  desk.WriteHospitalIni();
  desk.CacheRightPassword();
  int status = -1;
  // This table exists but has no code column, so it is refused by name, unlike the misspelt name
  // below, which gets a suggestion.
  std::string out = testenv::RunTool("audit --table tbl_gwycs", &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("'tbl_gwycs' carries no code"), std::string::npos) << out;
  out = testenv::RunTool("audit --table tbl_ypm", &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("did you mean 'tbl_ypml'"), std::string::npos) << out;
  // A key that cannot sign counts as bad usage (2), not as a database failure (3).
  desk.WriteHospitalIni({{"deskey", "12ab"}});
  out = testenv::RunTool("audit", &status);
  EXPECT_EQ(status, 2) << out;
  // The good settings come back first, so that the next status 3 is due to the data source and not
  // to the key.
  desk.WriteHospitalIni();
  out = testenv::RunTool("audit --dsn no_such_source", &status);
  EXPECT_EQ(status, 3) << out;
  // A table that cannot be read also gives 3, which keeps it apart from a failed code (1). This
  // step is last because the table is not created again.
  desk.Exec("drop table tbl_zllb");
  out = testenv::RunTool("audit", &status);
  EXPECT_EQ(status, 3) << out;
}

}  // namespace
