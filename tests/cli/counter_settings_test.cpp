// The day-end commands read hospital.ini as connect_server does: the same
// defaults for absent keys, the same rooms and the profile's quoting, so that
// they log in where and as the counter would.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "command_runner.h"
#include "desk.h"

using testenv::Backend;
using testenv::Desk;

namespace {

struct Case {
  const char *name;
  std::map<std::string, std::string> keys;  // over the desk's own; "" leaves the key out
  const char *says;                         // in the output ({dsn}: the desk's data source)
  bool refused;
};

const Case kCases[] = {
    {"UidAbsentLogsInAsZero", {{"UID", ""}}, "for 0 on {dsn} was refused", true},
    {"UidCutAtNineteenBytes", {{"UID", "medsettle_is_not_cut_here"}}, "for medsettle_is_not_cu on {dsn}", true},
    {"DsnAbsentOpensTheSourceZero", {{"DSN", ""}}, "cannot connect to 0 as ", true},
    {"QuotedValuesLoseTheirQuotes", {{"UID", "\"medsettle\""}, {"DSN", "\"{dsn}\""}}, "", false},
};

std::string WithDsn(std::string text, const std::string &dsn) {
  for (size_t at; (at = text.find("{dsn}")) != std::string::npos;) text.replace(at, 5, dsn);
  return text;
}

TEST(CounterSettings, TheCommandLogsInAsConnectServerWould) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Desk desk(Backend::PostgreSQL);
    std::map<std::string, std::string> keys;
    for (const auto &[k, v] : c.keys) keys[k] = WithDsn(v, desk.dsn());
    desk.WriteHospitalIni(keys);
    const clitest::Outcome o = clitest::RunDetached(
        {"report", "day", "2026-12-22", "--ini", desk.dir() + "/hospital.ini"},
        {{"MEDSETTLE_DB_PASSWORD", std::string(testenv::kPgPassword)}});
    ASSERT_FALSE(o.timedOut) << o.output;
    if (c.refused) {
      EXPECT_NE(o.status, 0) << o.output;
      EXPECT_NE(o.output.find(WithDsn(c.says, desk.dsn())), std::string::npos) << o.output;
    } else {
      EXPECT_EQ(o.output.find("cannot connect"), std::string::npos) << o.output;
      EXPECT_EQ(o.output.find("refused"), std::string::npos) << o.output;
    }
  }
}

}  // namespace
