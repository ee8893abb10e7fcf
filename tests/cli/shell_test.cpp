// `medsettle shell`: its exit status, --bail, and on a terminal the line
// editing and the history file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "command_runner.h"
#include "desk.h"
#include "frame/password_cache.h"

using clitest::Env;
using clitest::Outcome;
using testenv::Backend;
using testenv::Desk;

namespace {

// Drives the shell without a terminal, by scripts on stdin or -c lines, and on a terminal by
// keystrokes, and judges exit status, output, stored visits and the history file. SetUp gives the
// SQLite desk its startup rows, a hospital.ini and an empty home directory, and env() points HOME
// there so that the history file lands inside the desk. Runs within one test share that desk: the
// script table clears tbl_jzxx before each row, while the second terminal session needs the
// history the first one left.
class ShellTest : public testing::Test {
 protected:
  void SetUp() override {
    desk.InsertStartupRows();
    desk.WriteHospitalIni({{"deskey", testenv::kTestKey}});
    std::filesystem::create_directory(home());
  }
  std::string home() const { return desk.dir() + "/home"; }
  // MEDSETTLE_HISTORY is unset so that a value from outside cannot move the history away from the
  // path under HOME that the tests look at.
  Env env() const { return {{"HOME", home()}, {"MEDSETTLE_HISTORY", std::nullopt}}; }
  bool Has(const Outcome &o, const std::string &text) { return o.output.find(text) != std::string::npos; }

  Desk desk{Backend::SQLite};
};

// Registers one visit. It takes the place of %visit in the scripts and counts in tbl_jzxx only
// once commit_hos 1 has run.
constexpr char kVisit[] = "in_jzxx 10 J001 '2026-01-05 10:00:00' ORG1 B100 ks '' '' op1";

TEST_F(ShellTest, ExitStatusAndBail) {
  // Without --bail a failure is remembered: the second row commits its visit and ends with a
  // success, yet the status is 1. In the third row the visit is entered, commit_hos 7 returns -1
  // and stops the run, commit_hos 1 is never reached, and 0 visits remain.
  const struct {
    const char *name, *script;
    bool bail;
    int status;
    const char *lastRun;  // the output of the last line that ran
    const char *notRun;   // output of a line after the failure, or nullptr
    int visits;           // tbl_jzxx rows afterwards
  } cases[] = {
      {"all succeed", "connect_server\n%visit\ncommit_hos 1\n", false, 0, "commit_hos => 1", nullptr, 1},
      {"a failing export goes on", "connect_server\ncommit_hos 7\n%visit\ncommit_hos 1\n", false, 1,
       "commit_hos => 1", nullptr, 1},
      {"bail stops and rolls back", "connect_server\n%visit\ncommit_hos 7\ncommit_hos 1\n", true, 1,
       "commit_hos => -1", "commit_hos => 1", 0},
      {"bail at an unknown export", "connect_server\nhelq\n%visit\ncommit_hos 1\n", true, 1,
       "unknown export 'helq'", "in_jzxx =>", 0},
      {"bail at a wrong argument count", "connect_server\ncommit_hos\n%visit\n", true, 1,
       "commit_hos takes 1 argument(s)", "in_jzxx =>", 0},
      {"help, last and comments do not fail", "connect_server\n# a note\nhelp\nlast\n\nquit\n%visit\n", true, 0,
       "exports:", "in_jzxx =>", 0},
      {"bail with everything right", "connect_server\n%visit\ncommit_hos 1\n", true, 0, "commit_hos => 1",
       nullptr, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A row that commits leaves its visit behind, which would add to the next row's count.
    desk.Exec("delete from tbl_jzxx");
    std::string script = c.script;
    // Each script must contain %visit (6 characters), since replace throws when find returns npos.
    // Only the first one is replaced.
    script.replace(script.find("%visit"), 6, kVisit);
    std::vector<std::string> args{"shell"};
    if (c.bail) args.push_back("--bail");
    Outcome o = clitest::RunDetached(args, env(), script);
    ASSERT_FALSE(o.timedOut) << o.output;
    EXPECT_EQ(o.status, c.status) << o.output;
    EXPECT_TRUE(Has(o, c.lastRun)) << o.output;
    if (c.notRun) {
      EXPECT_FALSE(Has(o, c.notRun)) << o.output;
    }
    // Checked in both directions: the message must appear when --bail met a failure and be absent
    // otherwise, including a --bail run that succeeds.
    EXPECT_EQ(Has(o, "failed; stopping (--bail)"), c.bail && c.status != 0) << o.output;
    EXPECT_EQ(desk.Scalar("select count(*) from tbl_jzxx"), std::to_string(c.visits));
  }
  // The same for -c lines; a plain pipe never writes a history.
  Outcome o = clitest::RunDetached({"shell", "--bail", "-c", "connect_server", "-c", "commit_hos 2", "-c",
                                    "commit_hos 1"},
                                   env());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_FALSE(Has(o, "commit_hos => 1")) << o.output;
  EXPECT_TRUE(Has(o, "medsettle shell: line 2 failed; stopping (--bail)")) << o.output;
  // All the detached runs above used the same home, so this covers the piped scripts as well as
  // the -c lines.
  EXPECT_FALSE(std::filesystem::exists(home() + "/.medsettle_history"));
}

// connect_server shows only its fixed text for an empty start-up table; the
// shell tells which table and where its rows come from, and says that a
// password cache others can read is not used.
TEST_F(ShellTest, TellsWhatConnectServerDoesNotSay) {
  const struct {
    const char *name, *empty;
    const char *note;
  } cases[] = {
      {"no ceiling row", "tbl_qfbzcs", "note: tbl_qfbzcs holds no rows: the insurance authority provides its rows"},
      {"no annual row", "tbl_ndcs", "note: tbl_ndcs holds no rows"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    desk.Exec(std::string("delete from ") + c.empty);
    Outcome o = clitest::RunDetached({"shell", "-c", "connect_server"}, env());
    EXPECT_TRUE(Has(o, "connect_server => -1")) << o.output;
    EXPECT_TRUE(Has(o, c.note)) << o.output;
    desk.InsertStartupRows();
  }
  desk.CachePassword("x");
  chmod(medsettle::GeneralProfilePath().c_str(), 0644);
  Outcome o = clitest::RunDetached({"shell", "-c", "connect_server"}, env());
  EXPECT_TRUE(Has(o, "connect_server => 1")) << o.output;
  EXPECT_TRUE(Has(o, "is readable by group or others, so its cached password is not used; run chmod 600")) << o.output;
  EXPECT_FALSE(Has(o, "[message]")) << o.output;  // no box of the library's
}

TEST_F(ShellTest, UsageErrorsAreStatusTwo) {
  const struct {
    std::vector<std::string> args;
    const char *line;
  } cases[] = {
      {{"shell", "--bial"}, "medsettle shell: unknown option '--bial' (did you mean '--bail'?); see 'medsettle shell --help'\n"},
      {{"shell", "-c"}, "medsettle shell: -c needs a value; see 'medsettle shell --help'\n"},
      {{"shell", "visit.txt"}, "medsettle shell: unexpected argument 'visit.txt'; see 'medsettle shell --help'\n"},
  };
  for (const auto &c : cases) {
    Outcome o = clitest::RunDetached(c.args, env());
    EXPECT_EQ(o.status, 2) << c.line;
    EXPECT_EQ(o.output, c.line);
  }
}

// Ctrl-A moves to the line's start, Tab completes an export, and a second
// session recalls the first one's line with the up arrow.
TEST_F(ShellTest, TerminalEditsLinesAndKeepsAPrivateHistory) {
  const std::string prompt = "medsettle> ";
  // Each step pairs the text to wait for with the keys to send. "elp", Ctrl-A and "h" make "help".
  // The escape \x01 ends there only because h is no hex digit; a letter from a to f would become
  // part of it.
  Outcome first = clitest::RunOnTerminal({"shell"}, env(),
                                         {{prompt, "elp\x01h\r"},        // "help"
                                          {prompt, "disconnect_s\t\r"},  // "disconnect_server"
                                          {prompt, "\x04"}});            // end of input
  ASSERT_FALSE(first.timedOut) << first.output;
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_TRUE(Has(first, "exports:")) << first.output;
  EXPECT_TRUE(Has(first, "disconnect_server => 1")) << first.output;
  const std::string history = home() + "/.medsettle_history";
  struct stat st;
  // ASSERT, because st holds nothing usable if the file is missing.
  ASSERT_EQ(stat(history.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(testenv::Slurp(history).find("disconnect_server"), std::string::npos);

  chmod(history.c_str(), 0644);  // widened by someone: made private again
  // The history ends with help, then disconnect_server. The first up arrow recalls the newer line
  // and the second one help, so "exports:" in the output shows that both lines were kept, in
  // order.
  Outcome second = clitest::RunOnTerminal({"shell"}, env(), {{prompt, "\x1b[A\x1b[A\r"}, {prompt, "\x04"}});
  ASSERT_FALSE(second.timedOut) << second.output;
  EXPECT_TRUE(Has(second, "exports:")) << second.output;
  ASSERT_EQ(stat(history.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A failed line on a terminal gives the same status as from a script.
  Outcome failing = clitest::RunOnTerminal({"shell"}, env(), {{prompt, "commit_hos 1\r"}, {prompt, "quit\r"}});
  // commit_hos 1 fails because this session never ran connect_server, and the quit after it must
  // not turn the status back to 0.
  EXPECT_EQ(failing.status, 1) << failing.output;
}

// Ctrl-C cancels the line being typed, not the shell: the pending visit is
// still there to commit; only a second Ctrl-C with nothing typed since
// leaves (and the cancelled line never ran).
TEST_F(ShellTest, CtrlCCancelsTheLineAndASecondOneLeaves) {
  const std::string prompt = "medsettle> ";
  const std::string hint = "Ctrl-C again or 'exit' leaves the shell";
  Outcome o = clitest::RunOnTerminal({"shell"}, env(),
                                     {{prompt, "connect_server\r"},
                                      {prompt, std::string(kVisit) + "\r"},
                                      {prompt, "commit_hos 9"},  // typed, not entered
                                      {"commit_hos 9", "\x03"},
                                      {hint, "commit_hos 1\r"},
                                      {"commit_hos => 1", ""},
                                      {prompt, "disc"},  // typed, cancelled, then leaves
                                      {"disc", "\x03"},
                                      {hint, ""},
                                      {prompt, "\x03"}});
  ASSERT_FALSE(o.timedOut) << o.output;
  EXPECT_EQ(o.status, 0) << o.output;  // commit_hos 9 (-1) never ran
  EXPECT_FALSE(Has(o, "commit_hos => -1")) << o.output;
  EXPECT_EQ(desk.Scalar("select count(*) from tbl_jzxx where jzh = 'J001'"), "1") << o.output;
}

// help EXPORT: what the export does and each argument in words, with its
// pinyin name explained; one line an argument, as many as the export takes.
TEST_F(ShellTest, HelpOfAnExportExplainsEachArgument) {
  Outcome list = clitest::RunDetached({"shell", "-c", "help"}, env());
  ASSERT_EQ(list.status, 0) << list.output;
  const struct {
    const char *name;
    size_t args;
    const char *line;
  } cases[] = {
      {"in_jzxx", 9, "  JZBJ           jzbj (jiùzhěn biāojì): visit kind, 10 outpatient, 20 inpatient\n"},
      {"in_jzmx", 15, "  ZFBL           zfbl (zìfù bǐlì): the self-pay ratio, 0.15 for 15 %\n"},
      {"mz_compute", 4, "  GRZHJE         grzhje (gèrén zhànghù jīn'é): the card balance in yuan"},
      {"zy_compute", 5, "  JSRQ           jsrq (jiésuàn rìqī): the settlement date, yyyy-mm-dd\n"},
      {"ic_write", 8, "  JZRQ2          jzrq2 (jiùzhěn rìqī): the settlement time"},
      {"mz_ty", 6, "  RESERVE        not used; any text\n"},
      {"get_ypzfbl", 3, "  YPDM           ypdm (yàopǐn dàimǎ): the drug's code (tbl_ypml)\n"},
      {"get_zlzfbl", 3, "  ZLDM           zldm (zhìliáo dàimǎ): the treatment's code (tbl_zlxmmx)\n"},
      {"commit_hos", 1, "  FLAG           1 commits what is pending, 0 rolls it back\n"},
      {"ic_read", 0, "ic_read\n  reads the card in the reader"},
      {"connect_server", 0, "connect_server\n  reads hospital.ini"},
      {"disconnect_server", 0, "disconnect_server\n  rolls back"},
  };
  // The exports listed: the lines between "exports:" and "help EXPORT".
  const size_t from = list.output.find("exports:\n"), to = list.output.find("\n  help EXPORT");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << list.output;
  const size_t listed = static_cast<size_t>(std::count(list.output.begin() + from, list.output.begin() + to, '\n'));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Has(list, std::string("\n  ") + c.name + " ")) << list.output;
    Outcome o = clitest::RunDetached({"shell", "-c", std::string("help ") + c.name}, env());
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(Has(o, c.line)) << o.output;
    // The name line, what it does, then one line per argument.
    const size_t lines = static_cast<size_t>(std::count(o.output.begin(), o.output.end(), '\n'));
    EXPECT_EQ(lines, 2 + c.args) << o.output;
    if (c.args > 0) {
      // As many as the export takes: called without them, it says how many.
      Outcome bare = clitest::RunDetached({"shell", "-c", c.name}, env());
      EXPECT_TRUE(Has(bare, std::string(c.name) + " takes " + std::to_string(c.args) + " argument(s)"))
          << bare.output;
    }
  }
  // Every export the shell lists has its help here.
  EXPECT_EQ(listed, sizeof cases / sizeof cases[0]) << list.output;
  Outcome none = clitest::RunDetached({"shell", "-c", "help in_jzx"}, env());
  EXPECT_EQ(none.status, 1) << none.output;
  EXPECT_TRUE(Has(none, "no export 'in_jzx'")) << none.output;
}

}  // namespace
