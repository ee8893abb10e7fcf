// Every export writes its outputs through WriteCallerArea: never past the
// area, never half a double-byte character, never into a null area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/caller_area.h"

namespace {

TEST(CallerAreaTest, CutsWithinTheRoomAndKeepsCharactersWhole) {
  const struct {
    const char *text;
    size_t room;
    const char *written;
  } cases[] = {
      {"12.50", 32, "12.50"},
      {"", 4, ""},
      {"abcd", 4, "abc"},                        // room for three and the zero
      {"a\xD5\xC5\xC8\xFD", 4, "a\xD5\xC5"},     // two double-byte characters: one fits
      {"ab\xD5\xC5\xC8\xFD", 4, "ab"},           // the lead byte alone would split it
      {"\xD5\xC5", 1, ""},
  };
  for (const auto &c : cases) {
    char area[40];
    std::memset(area, 'X', sizeof area);
    medsettle::WriteCallerArea(area, c.text, c.room);
    EXPECT_STREQ(area, c.written) << c.text << " in " << c.room;
    // Nothing after the room was touched.
    for (size_t i = c.room; i < sizeof area; ++i) EXPECT_EQ(area[i], 'X') << i;
  }
  medsettle::WriteCallerArea(nullptr, "12.50", 32);  // not written, no crash
}

}  // namespace
