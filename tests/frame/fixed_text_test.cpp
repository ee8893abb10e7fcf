// Amounts printed without printf and read without strtod: the same texts
// and values as theirs, ties, signs, large and non-finite values included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <limits>

#include "card/card_decode.h"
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

// Amounts as the settlement makes them (cents, their products, exact ties
// and tiny remainders) and any double at all, against printf's own text.
TEST(FixedText, RandomValuesPrintAsPrintf) {
  const uint64_t seed = std::random_device{}();
  std::mt19937_64 g(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  auto printf = [](double v, int d) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
    return std::string(buf);
  };
  int wrong = 0;
  for (int i = 0; i < 300000 && wrong < 10; ++i) {
    double v;
    switch (i % 5) {
      case 0: v = static_cast<double>(static_cast<int64_t>(g() % 2000000000) - 1000000000) / 100; break;
      case 1: v = static_cast<double>(g() % 100000000) / 100 * (static_cast<double>(g() % 1000) / 1000); break;
      case 2: v = static_cast<double>(static_cast<int64_t>(g() % 4000000) - 2000000) / 8; break;  // ties
      case 3: v = std::ldexp(static_cast<double>(g() >> 11), -static_cast<int>(g() % 80)); break;
      default: {
        const uint64_t bits = g();
        std::memcpy(&v, &bits, sizeof v);
      }
    }
    const int d = static_cast<int>(g() % 11);
    if (FixedText(v, d) != printf(v, d)) {
      ++wrong;
      ADD_FAILURE() << "%." << d << "f of " << printf(v, 17) << ": " << FixedText(v, d) << " against " << printf(v, d);
    }
  }
}

TEST(FixedText, EightDigitFenAsPrintf) {
  for (Fen fen : {Fen{0}, Fen{5}, Fen{-5}, Fen{5400}, Fen{12345678}, Fen{-1234567}, Fen{-12345678}, Fen{123456789},
                  Fen{99999999}})
    EXPECT_EQ(Fen8(fen), Format("%08.0f", static_cast<double>(fen))) << fen;
}

TEST(LeadingNumber, ReadsAsStrtod) {
  const char *texts[] = {"0",     "-0",   "12.50", "-3.25", ".5",    "-.5",   "5.",     "0.1",   "302.08",
                         "1957.1199999999999", "00012", "1e3", "+4",  " 7",   "8 ",    "9abc",   "-",     ".",
                         "",      "--1",  "1.2.3", "inf",  "nan",   "0x10",  "123456789012345678901234567890123",
                         "99999999999999999999999999999999"};
  auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  for (const char *t : texts)
    EXPECT_TRUE(same(LeadingNumber(t), std::strtod(t, nullptr))) << "'" << t << "': " << LeadingNumber(t);
  // Decimal texts of every length, as amounts and row texts have them.
  std::mt19937_64 g(7);
  for (int i = 0; i < 20000; ++i) {
    std::string t = i % 3 == 0 ? "-" : "";
    t += std::to_string(g() % 100000000);
    if (i % 2) t += "." + std::to_string(g() % 1000000);
    EXPECT_EQ(LeadingNumber(t), std::strtod(t.c_str(), nullptr)) << t;
  }
}

// A program that runs with a comma for its decimal point (a locale of the
// test's own, made from Debian's locale sources): what the library prints
// and reads of amounts keeps the point.
TEST(NumbersInAnyLocale, ACommaLocaleChangesNoAmount) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("medsettle-locale-" + std::to_string(getpid()));
  fs::create_directories(dir);
  ASSERT_EQ(std::system(("localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1").c_str()),
            0);
  setenv("LOCPATH", dir.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.2f", 1.5);
  EXPECT_STREQ(printed, "1,50") << "the locale's own point";

  EXPECT_EQ(Format("%.2f", 1.5), "1.50");
  EXPECT_EQ(FormatRuntime("%s=%.2f", "je", 302.08), "je=302.08");
  EXPECT_EQ(LeadingNumber("12.50"), 12.5);
  EXPECT_EQ(LeadingNumber(" 7.25"), 7.25);  // strtod's way: leading blanks
  EXPECT_EQ(LeadingNumber("1.5e2"), 150);
  EXPECT_EQ(FenValue("00012.5"), 12.5);
  EXPECT_EQ(FenToYuan("00030208"), "302.08");

  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace medsettle
