// Row authentication codes: completion of the input, making and checking.
#include "frame/rowcode.h"

#include <gtest/gtest.h>

#include "sealkit.h"

namespace medsettle {
namespace {

// Pins down how a row's code comes about: the input is filled with '0' to 128 characters, then
// authenticated under the first sixteen key digits. Most tests get their codes through the helper
// Code, then compare them with fixed values, with gen_mac run on input completed here, or with
// each other. The checking tests feed such a code back with one part altered at a time, first to
// CheckRowCode and then to one CheckedRowCodes object whose memory carries over between the loops.
constexpr char kKey[] = "1234567890123456";

std::string Code(const std::string &key, const std::string &input) {
  // EXPECT_EQ does not stop the test, so after a failure the caller compares this text, which
  // cannot pass for an eight-character code.
  std::string code = "unchanged";
  EXPECT_EQ(MakeRowCode(key, input, code), 0) << input;
  return code;
}

TEST(CompleteRowInput, AppendsZerosUpTo128Characters) {
  struct Case {
    size_t length;
    size_t completed;
  } cases[] = {{0, 128}, {1, 128}, {40, 128}, {127, 128}, {128, 128}, {130, 130}, {131, 131}, {300, 300}};
  for (const Case &c : cases) {
    const std::string input(c.length, 'x');
    const std::string completed = CompleteRowInput(input);
    ASSERT_EQ(completed.size(), c.completed) << c.length;
    EXPECT_EQ(completed.substr(0, c.length), input);
    // With nothing appended, as for 128 or 300, the search starts at the end of the string and
    // also gives npos.
    EXPECT_EQ(completed.find_first_not_of('0', c.length), std::string::npos) << c.length;
  }
}

// Codes worked out independently (openssl enc -des-cbc, zero IV, over the
// input completed by hand).
TEST(MakeRowCode, KnownCodes) {
  EXPECT_EQ(Code(kKey, "20241000012340"), "BEF1D5A4");
  // The X ends the escape \xB7 because it is no hex digit; a letter from A to F there would be
  // read into it.
  EXPECT_EQ(Code(kKey, "10J0001\xD2\xA9\xC6\xB7X00012024-03-01 08:30:0015602003120"), "325F629B");
  EXPECT_EQ(Code("9876543210987654", ""), "B1A20EDF");  // an empty input is all '0'
  // 130 is no multiple of DES's 8-byte block, so two bytes are left over after sixteen blocks.
  EXPECT_EQ(Code(kKey, std::string(130, 'A')), "B076AA30");
}

TEST(MakeRowCode, CodeIsTheMacOfTheCompletedInput) {
  for (size_t length : {0u, 1u, 40u, 127u, 128u, 129u, 130u, 131u, 200u}) {
    std::string input;
    // The bytes run from 0xA1 to 0xFA, never zero, so c_str() below hands gen_mac the whole input.
    for (size_t i = 0; i < length; ++i) input += static_cast<char>(0xA1 + i % 90);
    std::string completed = input;
    while (completed.size() < 128) completed += '0';
    char mac[9];
    ASSERT_EQ(gen_mac(kKey, completed.c_str(), mac), 0);
    const std::string code = Code(kKey, input);
    EXPECT_EQ(code, mac) << length;
    EXPECT_EQ(code.size(), 8u);
  }
  // 127 characters get one '0'; 128 and more are used unchanged.
  EXPECT_EQ(Code(kKey, std::string(127, 'x')), Code(kKey, std::string(127, 'x') + "0"));
  EXPECT_NE(Code(kKey, std::string(128, 'x')), Code(kKey, std::string(128, 'x') + "0"));
  // Beyond 131 characters every character still counts.
  std::string a(200, 'x'), b = a;
  b[190] = 'y';
  EXPECT_NE(Code(kKey, a), Code(kKey, b));
}

TEST(MakeRowCode, KeyCountsByItsFirstSixteenDigits) {
  EXPECT_EQ(Code("12345678901234567890", "row"), Code(kKey, "row"));
  EXPECT_EQ(Code(std::string(kKey) + std::string(80, '9'), "row"), Code(kKey, "row"));
  // DES ignores the lowest bit of each key byte; 48 against 56 at the end differs in higher bits
  // too.
  EXPECT_NE(Code("1234567890123448", "row"), Code(kKey, "row"));
}

TEST(MakeRowCode, FailureLeavesTheCodeUnchanged) {
  const std::string input = "row";
  // The last three keys are sixteen characters long, so they fail for their content, not their
  // length.
  for (const std::string key : {"", "123456789012345", "12345678901234 6", "123456789O123456", "abcdefghijklmnop"}) {
    std::string code = kPlaceholderRowCode;
    EXPECT_EQ(MakeRowCode(key, input, code), 1) << key;
    EXPECT_EQ(code, kPlaceholderRowCode);
  }
  std::string code = kPlaceholderRowCode;
  // The length 4 keeps the zero byte; without it the string would end at "ro" and get a code.
  EXPECT_EQ(MakeRowCode(kKey, std::string("ro\0w", 4), code), 1);
  EXPECT_EQ(code, kPlaceholderRowCode);
}

TEST(CheckRowCode, VerifiesWhatMakeRowCodeMade) {
  const std::string input = "10J0001\xD2\xA9\xC6\xB7X00012024-03-01 08:30:0015602003120";
  const std::string code = Code(kKey, input);  // 325F629B: has letters
  std::string lower = code;
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string changed_input = input;
  // 10J0001 becomes 10J0091, with the length unchanged.
  changed_input[5] = '9';
  std::string wrong_digit = code;
  wrong_digit[7] = wrong_digit[7] == '0' ? '1' : '0';

  // The input has 46 bytes, so 20 more zeros still complete to the same 128 characters. Three
  // blanks after the code pass, four do not.
  struct Case {
    const char *what;
    std::string key, input, code;
    int result;
  } cases[] = {
      {"same key and input", kKey, input, code, 0},
      {"input completed the same way", kKey, input + std::string(20, '0'), code, 0},
      {"key of 20 digits", "12345678901234567890", input, code, 0},
      {"code of 11 characters", kKey, input, code + "   ", 0},
      {"one input character changed", kKey, changed_input, code, 1},
      {"one code digit changed", kKey, input, wrong_digit, 1},
      {"lower-case code", kKey, input, lower, 1},
      {"empty code", kKey, input, "", 1},
      {"code of 7 characters", kKey, input, code.substr(0, 7), 1},
      {"code longer than its area", kKey, input, code + "    ", 1},
      {"placeholder", kKey, input, kPlaceholderRowCode, 1},
      {"key of 15 digits", "123456789012345", input, code, 1},
      {"key with a letter", "1234567890123A56", input, code, 1},
      {"empty key", "", input, code, 1},
      {"input with a zero byte", kKey, input + std::string(1, '\0'), code, 1},
  };
  for (const Case &c : cases) EXPECT_EQ(CheckRowCode(c.key, c.input, c.code), c.result) << c.what;
  // The same through CheckedRowCodes once it has found the right code (and
  // again once it remembers the others' answers): what it remembers passes
  // no other key, input or code, also after it forgot all when full.
  CheckedRowCodes checked;
  ASSERT_EQ(checked.Check(kKey, input, code), 0);
  for (int round = 0; round < 2; ++round)
    for (const Case &c : cases) EXPECT_EQ(checked.Check(c.key, c.input, c.code), c.result) << c.what << ", remembered";
  // The count must stay above what CheckedRowCodes can hold, or the last loop no longer runs after
  // a forgetting.
  for (int i = 0; i < 1100; ++i) {
    const std::string other = input + std::to_string(i);
    ASSERT_EQ(checked.Check(kKey, other, Code(kKey, other)), 0) << i;
  }
  for (const Case &c : cases) EXPECT_EQ(checked.Check(c.key, c.input, c.code), c.result) << c.what << ", after forgetting";
}

TEST(CheckRowCode, EmptyInputHasACode) {
  const std::string code = Code(kKey, "");
  EXPECT_EQ(CheckRowCode(kKey, "", code), 0);
  // An empty input completes to these same 128 zeros, so one code fits both.
  EXPECT_EQ(CheckRowCode(kKey, std::string(128, '0'), code), 0);
}

}  // namespace
}  // namespace medsettle
