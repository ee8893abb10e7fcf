// Connect strings and the password read back from the completed one.
#include <gtest/gtest.h>

#include "frame/connection_string.h"

using medsettle::BuildConnectString;
using medsettle::PasswordToCache;

TEST(ConnectStringTest, ValuesThatWouldChangeTheStringAreBraced) {
  EXPECT_EQ(BuildConnectString("ins", "his", "pw"), "DSN=ins;UID=his;PWD=pw");
  EXPECT_EQ(BuildConnectString("ins", "his", "a;DSN=other"), "DSN=ins;UID=his;PWD={a;DSN=other}");
  EXPECT_EQ(BuildConnectString("ins", "his", "x}y"), "DSN=ins;UID=his;PWD={x}}y}");
  EXPECT_EQ(BuildConnectString("ins", "his", ""), "DSN=ins;UID=his;PWD=");
}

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
