// psqlODBC's communication log. Debian registers the driver with CommLog=1,
// and the driver then writes /tmp/psqlodbc_PROGRAM_USERPID.log for every
// process, whatever the data source or the connect string say (it opens the
// file as the connection closes, under the driver section's setting). The
// tests run with the driver registered as the guide has it (CommLog=0,
// ./run test's odbcinst.ini): a counter's connections leave nothing.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desk.h"
#include "medsettle.h"

namespace fs = std::filesystem;

namespace {

// This process's driver logs in /tmp.
std::string DriverLogs() {
  const passwd *pw = getpwuid(getuid());
  const std::string tail = "_" + std::string(pw ? pw->pw_name : "") + std::to_string(getpid()) + ".log";
  std::string found;
  for (const auto &e : fs::directory_iterator("/tmp")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("psqlodbc_", 0) == 0 && name.size() > tail.size() &&
        name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
      found += e.path().string() + "\n";
  }
  return found;
}

TEST(DriverLog, ACounterOnPostgreSQLLeavesNothingInTmp) {
  // A file of an earlier process with this id is not ours.
  for (std::string f = DriverLogs(); !f.empty(); f = DriverLogs()) fs::remove(f.substr(0, f.find('\n')));
  {
    testenv::Desk desk(testenv::Backend::PostgreSQL);
    desk.InsertStartupRows();
    desk.WriteHospitalIni();
    desk.CacheRightPassword();
    ASSERT_EQ(connect_server(), 1);
    ASSERT_EQ(commit_hos(1), 1);
    ASSERT_EQ(disconnect_server(), 1);
  }
  const char *sysini = std::getenv("ODBCSYSINI");
  EXPECT_EQ(DriverLogs(), "") << "psqlODBC's CommLog is on in the driver section of "
                              << (sysini ? sysini : "/etc") << "/odbcinst.ini: set CommLog=0 there "
                              << "(./run test does; docs/integration.md, the first hour, step 8)";
}

}  // namespace
