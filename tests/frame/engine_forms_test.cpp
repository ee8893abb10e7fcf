// A number bound for a decimal column is rounded on SQLite as a decimal
// server stores it: half away from zero, on the digits the driver sends.
#include <gtest/gtest.h>

#include <string>

#include "frame/engine_forms.h"
#include "frame/text.h"

namespace {

struct RoundCase {
  const char *name;
  double value;
  int scale;
  const char *stored;  // as "%.*f" prints the rounded double
};

const RoundCase kRounds[] = {
    {"TieUpAsDecimal", 0.125, 2, "0.13"},  // the double itself would round to 0.12
    {"TieOfATenth", 1.005, 2, "1.01"},      // 1.00499999999999989... as a double
    {"NegativeTie", -2.675, 2, "-2.68"},
    {"Down", 12.34564, 4, "12.3456"},
    {"Up", 12.34567, 4, "12.3457"},
    {"CarryThroughNines", 9.9995, 3, "10.000"},
    {"BelowTheScale", 0.004, 2, "0.00"},
    {"JustAtHalfAUnit", 0.005, 2, "0.01"},
    {"NegativeToZero", -0.004, 2, "0.00"},
    {"WholeScale", 2.5, 0, "3"},
    {"AlreadyAtScale", 74.1, 2, "74.10"},
    {"Large", 123456789.125, 2, "123456789.13"},
};

class RoundAsDecimalColumnTest : public testing::TestWithParam<RoundCase> {};

TEST_P(RoundAsDecimalColumnTest, AsADecimalServerStoresIt) {
  const RoundCase &c = GetParam();
  EXPECT_EQ(medsettle::Format("%.*f", c.scale, medsettle::RoundAsDecimalColumn(c.value, c.scale)), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundAsDecimalColumnTest, testing::ValuesIn(kRounds),
                         [](const testing::TestParamInfo<RoundCase> &i) { return std::string(i.param.name); });

}  // namespace
