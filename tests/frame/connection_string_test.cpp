// Connect strings and the password read back from the completed one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "frame/connection_string.h"

using medsettle::BuildConnectString;
using medsettle::PasswordToCache;

// A value containing ';' or '}' is wrapped in braces, and a '}' inside is doubled, so x}y becomes
// {x}}y}. Without the braces, a;DSN=other would end the password at 'a' and add a second DSN. An
// empty value stays bare.
TEST(ConnectStringTest, ValuesThatWouldChangeTheStringAreBraced) {
  EXPECT_EQ(BuildConnectString("ins", "his", "pw"), "DSN=ins;UID=his;PWD=pw");
  EXPECT_EQ(BuildConnectString("ins", "his", "a;DSN=other"), "DSN=ins;UID=his;PWD={a;DSN=other}");
  EXPECT_EQ(BuildConnectString("ins", "his", "x}y"), "DSN=ins;UID=his;PWD={x}}y}");
  EXPECT_EQ(BuildConnectString("ins", "his", ""), "DSN=ins;UID=his;PWD=");
}

// The password in the completed string wins over the one used, since the operator may have typed
// another at the driver. Percent codes and braces are undone first: %2d becomes '-', and {a;b}}c}
// becomes a;b}c.
TEST(ConnectStringTest, PasswordToCache) {
  struct Case {
    const char *completed, *used, *cached;
  } cases[] = {
      {"DSN=a;UID=u;PWD=secret;Port=1", "", "secret"},         // typed at the driver
      {"DSN=a;UID=u;PWD=secret", "x", "secret"},               // no ';' after it
      {"DSN=a;UID=u;PWD=medsettle%2dtest;X=1", "medsettle-test", "medsettle-test"},
      {"DSN=a;UID=u;PWD={a;b}}c};X=1", "a;b}c", "a;b}c"},
      {"DSN=a;UID=u", "used", "used"},                         // the driver kept it to itself
      {"DSN=a;pwd=lower;PWD=upper", "", "upper"},              // upper case, as drivers write it
  };
  for (const Case &c : cases) EXPECT_EQ(PasswordToCache(c.completed, c.used), c.cached) << c.completed;
}

// The keepalive times derive from the link bound: 8 seconds gives an idle time and interval of 8 /
// 4 = 2, and 2 plus 3 probes of 2 is 8 again. A bound of 0 gives the same options as 20. The other
// timeouts are sent in milliseconds, so 15 becomes 15000.
TEST(ConnectStringTest, DriverOptionsBoundTheLinkAndKeepOneRoundTripPerStatement) {
  struct Case {
    medsettle::LinkLimits limits;
    const char *pqopt;
  } cases[] = {
      {{20, 15},
       "keepalives=1 keepalives_idle=5 keepalives_interval=5 keepalives_count=3 tcp_user_timeout=20000 "
       "options='-c statement_timeout=15000'"},
      {{8, 15},
       "keepalives=1 keepalives_idle=2 keepalives_interval=2 keepalives_count=3 tcp_user_timeout=8000 "
       "options='-c statement_timeout=15000'"},
      // No bound given: the default; no statement bound: none sent.
      {{0, 0}, "keepalives=1 keepalives_idle=5 keepalives_interval=5 keepalives_count=3 tcp_user_timeout=20000"},
  };
  // The whole result is compared, so the original string must stay in front, unchanged, with the
  // options added after it.
  for (const Case &c : cases)
    EXPECT_EQ(medsettle::WithDriverOptions("DSN=ins;UID=his;PWD=pw", c.limits),
              std::string("DSN=ins;UID=his;PWD=pw;UseServerSidePrepare=0;Protocol=7.4-2;pqopt={") + c.pqopt + "}")
        << c.limits.linkSeconds;
}

// The data source's own libpq options go after the library's (libpq takes
// the last of a key given twice); a list of servers, in pqopt or in
// Servername, asks for the read-write one.
TEST(ConnectStringTest, TheDataSourcesHostsJoinTheLibrarysOptions) {
  const std::string base =
      "keepalives=1 keepalives_idle=5 keepalives_interval=5 keepalives_count=3 tcp_user_timeout=20000 "
      "options='-c statement_timeout=15000'";
  struct Case {
    const char *name;
    medsettle::DataSourceHosts source;
    int hosts;
    const char *added;  // after the library's own
  } cases[] = {
      {"none", {}, 0, ""},
      {"one_servername", {"", "db1", "5432"}, 1, ""},
      {"servername_list", {"", "db1,db2", "5432"}, 2, " target_session_attrs=read-write"},
      {"pqopt_hosts_and_ports", {"host=db1,db2 port=5432,6432", "", ""}, 2,
       " host=db1,db2 port=5432,6432 target_session_attrs=read-write"},
      {"pqopt_hostaddr", {"hostaddr=10.0.0.5,10.0.0.6,10.0.0.7", "", ""}, 3,
       " hostaddr=10.0.0.5,10.0.0.6,10.0.0.7 target_session_attrs=read-write"},
      {"pqopt_one_host", {"host=db1 application_name=counter7", "", ""}, 1, " host=db1 application_name=counter7"},
      // A quoted value is one value, commas and spaces inside it included.
      {"pqopt_quoted", {"application_name='a, b' host = 'db1,db2'", "", ""}, 2,
       " application_name='a, b' host = 'db1,db2' target_session_attrs=read-write"},
      {"pqopt_without_hosts", {"sslmode=require", "db1", "5432"}, 1, " sslmode=require"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(medsettle::HostCount(c.source), c.hosts);
    EXPECT_EQ(medsettle::WithDriverOptions("DSN=ins;UID=his;PWD=pw", {20, 15}, c.source),
              "DSN=ins;UID=his;PWD=pw;UseServerSidePrepare=0;Protocol=7.4-2;pqopt={" + base + c.added + "}");
  }
}

// Read as the driver reads them: from the data source's section of the
// odbc.ini that ODBCINI names.
TEST(ConnectStringTest, TheDataSourcesHostsAreReadFromOdbcIni) {
  char dir[] = "/tmp/medsettle-hosts.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string ini = std::string(dir) + "/odbc.ini";
  {
    std::ofstream out(ini);
    out << "[pair_a]\nDriver=psqlodbca.so\nDatabase=ins\npqopt=host=db1,db2 port=5432,6432\n"
        << "[single_b]\nDriver=psqlodbca.so\nServername=db1\nPort=5432\n";
  }
  const char *old = std::getenv("ODBCINI");
  const std::string saved = old ? old : "";
  setenv("ODBCINI", ini.c_str(), 1);
  const medsettle::DataSourceHosts pair = medsettle::ReadDataSourceHosts("pair_a");
  const medsettle::DataSourceHosts single = medsettle::ReadDataSourceHosts("single_b");
  const medsettle::DataSourceHosts none = medsettle::ReadDataSourceHosts("no_such_source_c");
  old ? setenv("ODBCINI", saved.c_str(), 1) : unsetenv("ODBCINI");
  std::filesystem::remove_all(dir);
  EXPECT_EQ(pair.pqopt, "host=db1,db2 port=5432,6432");
  EXPECT_EQ(pair.servername, "");
  EXPECT_EQ(single.servername, "db1");
  EXPECT_EQ(single.port, "5432");
  EXPECT_EQ(single.pqopt, "");
  EXPECT_EQ(none.pqopt + none.servername + none.port, "");
}
