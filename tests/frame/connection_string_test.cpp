// Connect strings and the password read back from the completed one.
#include <gtest/gtest.h>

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
