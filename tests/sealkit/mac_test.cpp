// gen_mac and chk_mac: the X9.9 MAC against OpenSSL, and the refusals.
#include <gtest/gtest.h>

#include "des.h"
#include "sealkit.h"
#include "sealkit_test_util.h"

namespace {

using namespace sealkit_test;

constexpr char kKey[] = "1234567890123456";

std::string Mac(const char *key, const std::string &data) {
  char mac[9];
  EXPECT_EQ(gen_mac(key, data.c_str(), mac), 0);
  return mac;
}

// Bytes 1..255, about half of them above 127 (CP936 text).
std::string RandomText(std::mt19937_64 &rng, size_t n) {
  std::string s(n, ' ');
  for (char &c : s) c = static_cast<char>(1 + rng() % 255);
  return s;
}

TEST(GenMac, AgreesWithOpenSslForEveryLengthUpTo300) {
  std::mt19937_64 rng(99);
  for (size_t len = 1; len <= 300; ++len) {
    for (int round = 0; round < 4; ++round) {
      const DecimalKey key = RandomDecimalKey(rng);
      const std::string data = RandomText(rng, len);
      char mac[9];
      ASSERT_EQ(gen_mac(key.text.c_str(), data.c_str(), mac), 0);
      ASSERT_EQ(std::string(mac), OpenSslMac(key.bytes, data)) << "length " << len << " key " << key.text;
      ASSERT_EQ(chk_mac(key.text.c_str(), data.c_str(), mac), 0);
    }
  }
}

// The MAC block by block: 8 bytes are one DES block, a 9th byte adds a
// second block of that byte and seven zero bytes.
TEST(GenMac, EightBytesAreOneBlockNineAreTwo) {
  const DecimalKey key{kKey, {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56}};
  const std::string eight = "ABCDEFGH", nine = "ABCDEFGH\xC8";
  unsigned char first[8], second[8];
  OpenSslDes(key.bytes, reinterpret_cast<const unsigned char *>(eight.data()), first, true);
  EXPECT_EQ(Mac(kKey, eight), BytesToHex(first, 4));
  unsigned char chained[8] = {0xC8, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) chained[i] ^= first[i];
  OpenSslDes(key.bytes, chained, second, true);
  EXPECT_EQ(Mac(kKey, nine), BytesToHex(second, 4));
  EXPECT_NE(Mac(kKey, nine), Mac(kKey, eight));
}

// The MAC as the chain of block operations in nibble text.
TEST(GenMac, EqualsTheChainOfNibbleTextBlockOperations) {
  std::mt19937_64 rng(5);
  for (size_t len = 1; len <= 40; ++len) {
    const std::string data = RandomText(rng, len);
    unsigned char chain[9] = {0};
    for (size_t off = 0; off < len; off += 8) {
      for (size_t i = 0; i < 8 && off + i < len; ++i) chain[i] ^= static_cast<unsigned char>(data[off + i]);
      char text[17], cipher[17];
      sealkit::BytesToNibbleText(chain, text);
      sealkit::DesEncryptBlock(kKey, text, cipher);
      sealkit::NibbleTextToBytes(cipher, chain);
    }
    char mac[9];
    sealkit::CbcMac(kKey, data.data(), data.size(), mac);
    EXPECT_EQ(std::string(mac), BytesToHex(chain, 4)) << len;
    EXPECT_EQ(Mac(kKey, data), BytesToHex(chain, 4)) << len;
  }
}

TEST(GenMac, ReadsTheDataUpToItsZeroByteAndWritesNineBytes) {
  std::mt19937_64 rng(17);
  for (size_t len = 1; len <= 24; ++len) {
    const std::string data = RandomText(rng, len);
    GuardedArea text = GuardedArea::Text(data), mac(9);
    ASSERT_EQ(gen_mac(kKey, text.data(), mac.data()), 0);
    EXPECT_EQ(std::string(mac.data()), Mac(kKey, data));
    EXPECT_EQ(chk_mac(kKey, text.data(), mac.data()), 0);
  }
}

TEST(GenMac, KeyOfTwentyDigitsIsItsFirstSixteen) {
  EXPECT_EQ(Mac("12345678901234567890", "row input"), Mac(kKey, "row input"));
  EXPECT_EQ(Mac("1234567890123456xyz", "row input"), Mac(kKey, "row input"));
  EXPECT_NE(Mac("1234567890123458", "row input"), Mac(kKey, "row input"));
}

// -1 (bad key) and -2 (empty data) leave a zero byte in the third argument,
// and the key is judged first.
TEST(MacRefusals, BadKeyOrEmptyDataLeaveAZeroByte) {
  struct Case {
    const char *key;
    const char *data;
    int32_t result;
  } cases[] = {
      {"123456789012345", "data", -1},   // 15 digits, then the end
      {"12345678901234A6", "data", -1},  // a letter among the first 16
      {"123456789012345 ", "data", -1},
      {"", "data", -1},
      {nullptr, "data", -1},
      {"123456789012345", "", -1},  // the key first
      {kKey, "", -2},
      {kKey, nullptr, -2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key ? c.key : "(null)") + " / " + (c.data ? c.data : "(null)"));
    char area[12] = "ABCDEF12345";
    EXPECT_EQ(gen_mac(c.key, c.data, area), c.result);
    EXPECT_EQ(area[0], 0);
    std::strcpy(area, "ABCDEF12345");
    EXPECT_EQ(chk_mac(c.key, c.data, area), c.result);
    EXPECT_EQ(area[0], 0);
    EXPECT_STREQ(area + 1, "BCDEF12345");
  }
  // A short key is not read past its end.
  GuardedArea short_key = GuardedArea::Text("123456789012345");
  char mac[9];
  EXPECT_EQ(gen_mac(short_key.data(), "data", mac), -1);
}

TEST(ChkMac, ComparesTheFirstEightCharactersExactly) {
  // Data whose MAC has letters, for the case test.
  std::string data = "row";
  std::string mac = Mac(kKey, data);
  while (mac.find_first_of("ABCDEF") == std::string::npos) mac = Mac(kKey, data += "0");
  std::string lower = mac;
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  struct Case {
    std::string code;
    int32_t result;
  } cases[] = {
      {mac, 0},
      {mac + "XYZ", 0},  // only the first 8 count
      {lower, 1},
      {"", 1},
      {mac.substr(0, 7), 1},
      {std::string(mac).replace(0, 1, mac[0] == '0' ? "1" : "0"), 1},
      {std::string(mac).replace(7, 1, mac[7] == '0' ? "1" : "0"), 1},
  };
  for (const Case &c : cases) {
    GuardedArea code = GuardedArea::Text(c.code);
    EXPECT_EQ(chk_mac(kKey, data.c_str(), code.data()), c.result) << "code '" << c.code << "'";
  }
  // Every position counts.
  for (int i = 0; i < 8; ++i) {
    std::string code = mac;
    code[i] = code[i] == '9' ? 'A' : static_cast<char>(code[i] == 'F' ? '0' : code[i] + 1);
    EXPECT_EQ(chk_mac(kKey, data.c_str(), code.data()), 1) << code;
  }
  EXPECT_EQ(chk_mac(kKey, data.c_str(), nullptr), 1);
}

}  // namespace
