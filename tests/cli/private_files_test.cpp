// The counter's files are its owner's alone whatever the site's umask lets
// through: the demo's whole directory, a database db init creates, a card;
// a stricter umask is kept; a hospital.ini whose key others can read is
// pointed out, once, with the command that mends it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "counter.h"
#include "desk.h"

namespace fs = std::filesystem;
using testenv::Backend;

namespace {

// The test process's umask for one scope (the command inherits it).
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }

 private:
  mode_t old_;
};

mode_t ModeOf(const fs::path &p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// "path mode" of every entry under dir that another account may reach.
std::string OpenToOthers(const fs::path &dir) {
  std::string found;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (ModeOf(e.path()) & 077) found += e.path().string() + " " + std::to_string(ModeOf(e.path())) + "\n";
  if (ModeOf(dir) & 077) found += dir.string() + "\n";
  return found;
}

std::string Quote(const std::string &s) { return "'" + s + "'"; }

TEST(PrivateFiles, TheDemoDirectoryIsTheOwnersAloneUnderAnOpenUmask) {
  testenv::Desk desk(Backend::SQLite, false);
  Umask open(022);
  const fs::path dir = fs::path(desk.dir()) / "counter";
  int status = -1;
  const std::string out = testenv::RunTool("demo " + Quote(dir.string()) + " </dev/null", &status);
  ASSERT_EQ(status, 0) << out;
  // What the demo made: the settings, the database, the card, the cached
  // password and the daily log of its card writes.
  for (const char *f : {"hospital.ini", "odbc.ini", "insurance.db", "card.dat", "config/medsettle/profile.ini"})
    EXPECT_TRUE(fs::exists(dir / f)) << f;
  bool log = false;
  for (const auto &e : fs::directory_iterator(dir)) log = log || e.path().filename().string().rfind("hosp_", 0) == 0;
  EXPECT_TRUE(log) << "no daily log in " << dir;
  EXPECT_EQ(OpenToOthers(dir), "");
}

TEST(PrivateFiles, DbInitMakesThePrivateDatabase) {
  testenv::Desk desk(Backend::SQLite, false);
  Umask open(002);
  const fs::path db = fs::path(desk.dir()) / "fresh.db";
  desk.WriteFile("odbc.ini", "[fresh]\nDriver=SQLite3\nDatabase=" + db.string() + "\n");
  int status = -1;
  const std::string out =
      testenv::RunTool("db init --dsn fresh --uid his --demo " + std::string(testenv::kTestKey), &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(ModeOf(db), 0600u);
}

TEST(PrivateFiles, AStricterUmaskIsKept) {
  testenv::Desk desk(Backend::SQLite, false);
  Umask strict(0277);
  const fs::path card = fs::path(desk.dir()) / "strict.dat";
  int status = -1;
  const std::string out = testenv::RunTool("card new --file " + Quote(card.string()) +
                                               " --kh 1001 --bxh 330100001 --name x --flags 00000000 "
                                               "--period 202612 --category 11 --balance 5.00 --months 72",
                                           &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(ModeOf(card), 0400u);
}

TEST(PrivateFiles, AReadableKeyIsPointedOutWithTheCommandThatMendsIt) {
  const struct Case {
    const char *what;
    mode_t mode;
    bool withKey, warned;
  } cases[] = {
      {"a key others can read", 0644, true, true},
      {"a key the group can read", 0640, true, true},
      {"a private key", 0600, true, false},
      {"no key in a readable file", 0644, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testenv::Desk desk(Backend::SQLite);
    desk.InsertStartupRows();
    desk.WriteHospitalIni({{"deskey", c.withKey ? testenv::kTestKey : ""}});
    const std::string ini = desk.dir() + "/hospital.ini";
    ASSERT_EQ(chmod(ini.c_str(), c.mode), 0);
    const std::string line = "medsettle: warning: hospital.ini holds the deskey and other accounts can read "
                             "it; run: chmod 600 hospital.ini\n";
    for (const char *command : {"shell -c 'commit_hos 1'", "audit", "report day 2026-12-22"}) {
      SCOPED_TRACE(command);
      int status = -1;
      const std::string out = testenv::RunTool(std::string(command) + " </dev/null", &status);
      const size_t at = out.find(line);
      EXPECT_EQ(at != std::string::npos, c.warned) << out;
      if (at != std::string::npos) {
        EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "twice:\n" << out;
      }
    }
  }
}

}  // namespace
