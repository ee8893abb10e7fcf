// Where the command's database password comes from, on the PostgreSQL
// server (a password over TCP): --pwd, MEDSETTLE_DB_PASSWORD, the cached
// password, the prompt on a terminal, or none, for `db init` (and `pending`,
// which logs in the same way) and for the shell's connect_server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "command_runner.h"
#include "desk.h"

using clitest::Env;
using clitest::Outcome;
using testenv::Backend;
using testenv::Desk;

namespace {

// Walks one table of cases that combine a command, the presence of a terminal and the places a
// password can come from, and checks exit status, message and prompt for each. Every row gets a
// new PostgreSQL desk; its profile and environment are set from the row, then the command runs
// through RunDetached or RunOnTerminal. Rows with more than one source show which wins, and a
// wrong password from the environment must fail even on a terminal, without falling back to the
// prompt.
enum class Command { DbInit, Pending, Shell };
// Detached leaves nobody to ask, so a missing password must end in an error; Terminal lets the
// command prompt and the test type an answer.
enum class Where { Detached, Terminal };
// The profile: nothing, the right or a wrong password, the right one in a
// file others can read.
enum class Cache { None, Right, Wrong, TooOpen };

// The fields depend on each other: typed is sent only when where is Terminal. A Detached row with
// an answer would fail, because the prompt it then expects cannot appear.
struct Case {
  const char *name;
  Command command;
  Where where;
  const char *envPassword;     // MEDSETTLE_DB_PASSWORD, or nullptr for unset
  const char *optionPassword;  // --pwd, or nullptr
  Cache cached;                // what the profile holds
  // "" is not the same as nullptr: the prompt is expected and answered with the Return key alone.
  const char *typed;           // answer to the prompt, or nullptr: none expected
  int status;
  const char *says;            // in the output ({dsn}: the data source)
};

// Has to stay equal to the password the server accepts, or the rows that pass it by variable,
// option or prompt and expect status 0 fail.
constexpr char kRight[] = "medsettle-test";  // testenv::kPgPassword
constexpr char kWrong[] = "not-the-password";

// A refused or missing password gives status 1 from db init and the shell but 3 from pending.
// Texts in says may stop early, as after "run chmod 600 ", where the path differs from run to run.
const Case kCases[] = {
    {"env", Command::DbInit, Where::Detached, kRight, nullptr, Cache::None, nullptr, 0, "schema"},
    {"env wrong", Command::DbInit, Where::Detached, kWrong, nullptr, Cache::None, nullptr, 1,
     "the password in MEDSETTLE_DB_PASSWORD for medsettle on {dsn} was refused: correct it, or unset it"},
    {"env wrong, terminal: no prompt", Command::DbInit, Where::Terminal, kWrong, nullptr, Cache::None, nullptr, 1,
     "the password in MEDSETTLE_DB_PASSWORD for medsettle on {dsn} was refused"},
    {"--pwd", Command::DbInit, Where::Detached, nullptr, kRight, Cache::None, nullptr, 0, "schema"},
    {"--pwd wins over env", Command::DbInit, Where::Detached, kWrong, kRight, Cache::None, nullptr, 0, "schema"},
    {"--pwd wrong", Command::DbInit, Where::Detached, nullptr, kWrong, Cache::None, nullptr, 1,
     "the password given by --pwd for medsettle on {dsn} was refused"},
    {"cached", Command::DbInit, Where::Terminal, nullptr, nullptr, Cache::Right, nullptr, 0, "schema"},
    {"prompt", Command::DbInit, Where::Terminal, nullptr, nullptr, Cache::None, kRight, 0, "schema"},
    {"prompt wrong", Command::DbInit, Where::Terminal, nullptr, nullptr, Cache::None, kWrong, 1,
     "the password typed for medsettle on {dsn} was refused"},
    {"prompt left empty", Command::DbInit, Where::Terminal, nullptr, nullptr, Cache::None, "", 1,
     "no password typed for medsettle on {dsn}"},
    {"none, no terminal", Command::DbInit, Where::Detached, nullptr, nullptr, Cache::None, nullptr, 1,
     "{dsn} wants a password for medsettle and none was given, and there is no terminal to ask on: "
     "set MEDSETTLE_DB_PASSWORD"},
    {"shell env", Command::Shell, Where::Detached, kRight, nullptr, Cache::None, nullptr, 0, "connect_server => 1"},
    {"shell cached", Command::Shell, Where::Terminal, nullptr, nullptr, Cache::Right, nullptr, 0, "connect_server => 1"},
    {"shell prompt", Command::Shell, Where::Terminal, nullptr, nullptr, Cache::None, kRight, 0, "connect_server => 1"},
    {"shell prompt wrong", Command::Shell, Where::Terminal, nullptr, nullptr, Cache::None, kWrong, 1,
     "connect_server => -200"},
    {"shell none, no terminal", Command::Shell, Where::Detached, nullptr, nullptr, Cache::None, nullptr, 1,
     "medsettle shell: {dsn} wants a password for medsettle and none is cached, and there is no terminal to "
     "ask on: set MEDSETTLE_DB_PASSWORD"},
    {"pending prompt", Command::Pending, Where::Terminal, nullptr, nullptr, Cache::None, kRight, 0,
     "0 card-exchange rows left pending"},
    {"pending none, no terminal", Command::Pending, Where::Detached, nullptr, nullptr, Cache::None, nullptr, 3,
     "medsettle pending: {dsn} wants a password for medsettle and none was given"},
    {"profile too open, no terminal", Command::DbInit, Where::Detached, nullptr, nullptr, Cache::TooOpen, nullptr, 1,
     "profile.ini is readable by group or others, so its cached password is not used; run chmod 600 "},
    {"shell cached wrong, no terminal", Command::Shell, Where::Detached, nullptr, nullptr, Cache::Wrong, nullptr, 1,
     "medsettle shell: {dsn} wants a password for medsettle and refused the cached one, and there is no "
     "terminal to ask on"},
};

// Replaces every "{dsn}", 5 characters long. Each search starts again at the front, so a dsn that
// itself contained "{dsn}" would loop for ever.
std::string WithDsn(std::string text, const std::string &dsn) {
  for (size_t at; (at = text.find("{dsn}")) != std::string::npos;) text.replace(at, 5, dsn);
  return text;
}

TEST(PasswordTest, EverySourceOfThePassword) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // db init has to create the schema itself; pending and the shell start with one in place.
    Desk desk(Backend::PostgreSQL, /*withSchema=*/c.command != Command::DbInit);
    // The shell's arguments name no data source or user, unlike those of the other two commands,
    // so its setup has to come from the desk: the startup rows and hospital.ini.
    if (c.command == Command::Shell) {
      desk.InsertStartupRows();
      desk.WriteHospitalIni({{"deskey", testenv::kTestKey}});
    }
    if (c.cached == Cache::Right || c.cached == Cache::TooOpen) desk.CacheRightPassword();
    if (c.cached == Cache::Wrong) desk.CachePassword(kWrong);
    // Must follow CacheRightPassword, which puts the password in the file. The password is right,
    // so only mode 0644, readable by group and others, can be the reason it is not used.
    if (c.cached == Cache::TooOpen) chmod((desk.dir() + "/config/medsettle/profile.ini").c_str(), 0644);
    std::vector<std::string> args;
    if (c.command == Command::DbInit)
      args = {"db", "init", "--dsn", desk.dsn(), "--uid", desk.uid()};
    else if (c.command == Command::Pending)
      args = {"pending", "--dsn", desk.dsn(), "--uid", desk.uid(), "--no-card"};
    else
      args = {"shell", "-c", "connect_server"};
    if (c.optionPassword) args.push_back(std::string("--pwd=") + c.optionPassword);
    // nullopt takes the variable out of the environment, so one set by whoever runs the tests
    // cannot supply a password in the rows that expect none.
    Env env{{"MEDSETTLE_DB_PASSWORD", c.envPassword ? std::optional<std::string>(c.envPassword) : std::nullopt},
            {"MEDSETTLE_HISTORY", ""}};
    // Used twice: as the text to wait for before typing, and below to check whether the command
    // asked at all, so it must match the command's wording exactly.
    const std::string prompt = "Password for medsettle on " + desk.dsn() + ": ";
    Outcome o;
    if (c.where == Where::Detached) {
      o = clitest::RunDetached(args, env);
    } else {
      std::vector<clitest::Step> steps;
      // "\r" is what the Return key sends on a terminal. With no step, an unexpected prompt gets
      // no answer and is caught by the checks below.
      if (c.typed) steps.push_back({prompt, std::string(c.typed) + "\r"});
      o = clitest::RunOnTerminal(args, env, steps);
    }
    // ASSERT leaves the whole test, so a timeout also skips the remaining rows; the EXPECT checks
    // let them run.
    ASSERT_FALSE(o.timedOut) << o.output;
    EXPECT_EQ(o.status, c.status) << o.output;
    EXPECT_NE(o.output.find(WithDsn(c.says, desk.dsn())), std::string::npos) << o.output;
    // Asked exactly when an answer was expected, and never echoed.
    EXPECT_EQ(o.output.find(prompt) != std::string::npos, c.typed != nullptr) << o.output;
    // Skipped for an empty answer, because find("") matches any output. The password must not be
    // part of the data source's name either, or the prompt itself would count as an echo.
    if (c.typed && *c.typed) {
      EXPECT_EQ(o.output.find(c.typed), std::string::npos) << o.output;
    }
  }
}

}  // namespace
