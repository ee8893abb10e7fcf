// The settlement-time parser.
#include <gtest/gtest.h>

#include "frame/datetime.h"

// A date alone means midnight, so 2004-05-06 becomes 20040506000000. Widths are exact: a missing
// leading zero, a 'T' or a trailing space is refused. 1900 divides by 100 but not by 400, so it
// has no 29 February.
TEST(DateTimeTest, AcceptsTheTwoFormsWithRangeChecks) {
  struct Case {
    const char *text;
    const char *card;  // nullptr: refused
  } cases[] = {
      {"2004-05-06 08:09:10", "20040506080910"},
      {"2004-05-06", "20040506000000"},
      {"2024-02-29 23:59:59", "20240229235959"},
      {"2023-02-29 00:00:00", nullptr},  // not a leap year
      {"1900-02-29", nullptr},
      {"2004-13-01", nullptr},
      {"2004-04-31", nullptr},
      {"2004-05-06 24:00:00", nullptr},
      {"2004-05-06 08:60:00", nullptr},
      {"2004-5-6 8:09:10", nullptr},
      {"2004-05-06T08:09:10", nullptr},
      {"2004-05-06 08:09:10 ", nullptr},
      {"", nullptr},
      {"abcd-ef-gh", nullptr},
  };
  for (const Case &c : cases) {
    auto t = medsettle::ParseDateTime(c.text);
    if (!c.card) {
      EXPECT_FALSE(t.has_value()) << c.text;
    } else {
      // ASSERT and not EXPECT, because the next line dereferences the optional, which is undefined
      // when it is empty.
      ASSERT_TRUE(t.has_value()) << c.text;
      EXPECT_EQ(medsettle::CardTimestamp(*t), c.card);
    }
  }
}
