// A number bound for a decimal column is rounded on SQLite as a decimal
// server stores it: half away from zero, on the digits the driver sends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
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

namespace {

// What a server keeps of the driver's text: the 15 significant digits
// printf gives, rounded half up at the scale, read back as a double.
double StoredByAServer(double value, int scale) {
  char sent[64];
  std::snprintf(sent, sizeof sent, "%.14e", value);
  const char *e = std::strchr(sent, 'e');
  std::string digits;
  for (const char *p = sent; p < e; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  const int keep = std::atoi(e + 1) + 1 + scale;
  if (keep >= static_cast<int>(digits.size())) return value;
  if (keep < 0) return 0.0;
  long double units = 0;
  for (int i = 0; i < keep; ++i) units = units * 10 + (digits[static_cast<size_t>(i)] - '0');
  if (digits[static_cast<size_t>(keep)] >= '5') units += 1;
  if (units == 0) return 0.0;
  char text[64];
  std::snprintf(text, sizeof text, "%s%.0Lfe-%d", sent[0] == '-' ? "-" : "", units, scale);
  return std::strtod(text, nullptr);
}

TEST(RoundAsDecimalColumn, RandomAmountsAsAServerStoresThem) {
  const uint64_t seed = std::random_device{}();
  std::mt19937_64 g(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  int wrong = 0;
  for (int i = 0; i < 200000 && wrong < 10; ++i) {
    double v;
    switch (i % 4) {
      case 0: v = static_cast<double>(static_cast<int64_t>(g() % 2000000000) - 1000000000) / 1000; break;
      case 1: v = static_cast<double>(g() % 100000000) / 100 * (static_cast<double>(g() % 1000) / 1000); break;
      case 2: v = static_cast<double>(g() % 100000) / 8 + 0.005 * static_cast<double>(g() % 3); break;
      default: v = std::ldexp(static_cast<double>(g() >> 11), static_cast<int>(g() % 120) - 110);
    }
    if (g() % 2) v = -v;
    const int scale = static_cast<int>(g() % 7);
    const double got = medsettle::RoundAsDecimalColumn(v, scale), want = StoredByAServer(v, scale);
    if (got != want || std::signbit(got) != std::signbit(want)) {
      ++wrong;
      ADD_FAILURE() << std::hexfloat << v << " at scale " << scale << ": " << got << " against " << want;
    }
  }
}

}  // namespace
