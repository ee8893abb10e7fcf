// The cbxz flags, read the one way that the card read and the settlements share.
#include <gtest/gtest.h>

#include "card/cbxz.h"

namespace {

TEST(CbxzTest, FlagsCountFromOneAndTheLastFlag) {
  const struct {
    const char *cbxz;
    size_t position;
    bool set;
  } flags[] = {{"10000000", 1, true}, {"10000000", 2, false}, {"0001", 4, true}, {"0001", 5, false},
               {"", 1, false},        {"1", 0, false},        {"00001", 5, true}, {"2", 1, false}};
  for (const auto &f : flags) EXPECT_EQ(medsettle::CbxzFlag(f.cbxz, f.position), f.set) << f.cbxz << " " << f.position;
  EXPECT_EQ(medsettle::CbxzLastFlag("00000001"), '1');
  EXPECT_EQ(medsettle::CbxzLastFlag("10"), '0');
  EXPECT_EQ(medsettle::CbxzLastFlag(""), '\0');
}

}  // namespace
