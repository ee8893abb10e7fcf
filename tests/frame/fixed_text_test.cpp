// Amounts printed without printf: the same text as printf's, ties, signs,
// large and non-finite values included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/money.h"
#include "frame/text.h"

namespace medsettle {
namespace {

TEST(FixedText, PrintsAsPrintf) {
  const double values[] = {0.0,     -0.0,     0.5,      1.5,        2.5,     -0.5,    -0.4,  0.125,
                           0.135,   5.6,      302.08,   1957.12,    1e15,    -1e15,   1e20,  123456.785,
                           1e300,   -1e300,   3.25e-7,  0.1 + 0.2,  12.5 * 10000,     28.6 * 10000,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::nan(""), -std::nan("")};
  for (double v : values)
    for (int decimals : {0, 2, 4})
      EXPECT_EQ(FixedText(v, decimals), Format("%.*f", decimals, v)) << v << " with " << decimals;
  std::string appended = "x";
  AppendFixed(appended, 2.5, 0);
  EXPECT_EQ(appended, "x2");
}

TEST(FixedText, EightDigitFenAsPrintf) {
  for (Fen fen : {Fen{0}, Fen{5}, Fen{-5}, Fen{5400}, Fen{12345678}, Fen{-1234567}, Fen{-12345678}, Fen{123456789},
                  Fen{99999999}})
    EXPECT_EQ(Fen8(fen), Format("%08.0f", static_cast<double>(fen))) << fen;
}

}  // namespace
}  // namespace medsettle
