// encrypt and decrypt of short texts: the plaintext encoding, the round trip
// and the refusals.
#include <gtest/gtest.h>

#include "des.h"
#include "sealkit.h"
#include "sealkit_test_util.h"

namespace {

using namespace sealkit_test;

// Checks the text cipher from two sides. Encrypt and Decrypt call the exports and expect success,
// while Block deciphers with the bare DES function and so exposes the pairs that encrypt built.
// Pair and Encodable restate the encoding here, so a mistake made alike in both exports, which a
// round trip would hide, still shows in the block. The later tests call the exports directly to
// pin result codes and what is left in the output area.
constexpr char kKey[] = "1234567890123456";

// A refusal is reported here but does not stop the caller; encrypt then leaves a zero byte first,
// so an empty string comes back instead of unset memory.
std::string Encrypt(const std::string &plain) {
  char out[17];
  EXPECT_EQ(encrypt(kKey, plain.c_str(), out), 0) << plain;
  return out;
}

std::string Decrypt(const std::string &cipher) {
  char out[9];
  EXPECT_EQ(decrypt(kKey, cipher.c_str(), out), 0) << cipher;
  return out;
}

// The 16-character block that was enciphered.
std::string Block(const std::string &cipher) {
  char out[17];
  sealkit::DesDecryptBlock(kKey, cipher.c_str(), out);
  return out;
}

// The two characters of a byte: low nibble, then 8 - high (0..7) or 24 - high
// (9..15).
std::string Pair(unsigned char byte) {
  const int high = byte >> 4, low = byte & 15;
  // 'A' is 0x41: low nibble 1, then 8 - 4, giving "14"; 0xFF gives "?9". For encodable bytes the
  // second character is never '0', so none can be mistaken for the end pair "?0".
  return {static_cast<char>('0' + low), static_cast<char>('0' + (high < 8 ? 8 - high : 24 - high))};
}

// Zero is left out because it would end the C string.
bool Encodable(unsigned char byte) { return byte != 0 && (byte >> 4) != 8; }

TEST(Encrypt, OneByteIsPaddedWithSevenEndPairs) {
  const std::string cipher = Encrypt("A");
  EXPECT_EQ(Block(cipher), "14?0?0?0?0?0?0?0");
  EXPECT_EQ(Decrypt(cipher), "A");
}

TEST(Encrypt, EveryEncodableByteRoundTrips) {
  for (int b = 1; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    if (!Encodable(byte)) continue;
    const std::string plain(1, static_cast<char>(byte));
    const std::string cipher = Encrypt(plain);
    ASSERT_EQ(Block(cipher), Pair(byte) + "?0?0?0?0?0?0?0") << b;
    ASSERT_EQ(Decrypt(cipher), plain) << b;
  }
}

TEST(Encrypt, TextsOfUpToEightBytesRoundTrip) {
  std::mt19937_64 rng(41);
  for (int i = 0; i < 3000; ++i) {
    std::string plain;
    const size_t n = 1 + rng() % 8;
    // Bytes that cannot be encoded are drawn again until the text has its length of 1 to 8.
    while (plain.size() < n) {
      const unsigned char byte = static_cast<unsigned char>(rng());
      if (Encodable(byte)) plain += static_cast<char>(byte);
    }
    std::string block;
    for (char c : plain) block += Pair(static_cast<unsigned char>(c));
    while (block.size() < 16) block += "?0";
    const std::string cipher = Encrypt(plain);
    ASSERT_EQ(Block(cipher), block);
    ASSERT_EQ(Decrypt(cipher), plain);
  }
  // High nibbles from A to F take the 24 - high branch, so 0xD2 becomes "2;"; eight bytes leave no
  // end pair.
  EXPECT_EQ(Decrypt(Encrypt("\xD2\xA9\xC6\xB7\xC3\xFB\xB3\xC6")), "\xD2\xA9\xC6\xB7\xC3\xFB\xB3\xC6");
}

TEST(Encrypt, BytesAfterTheEighthAreNotUsed) {
  EXPECT_EQ(Encrypt("ABCDEFGHIJKL"), Encrypt("ABCDEFGH"));
  EXPECT_EQ(Encrypt("ABCDEFGH\x81"), Encrypt("ABCDEFGH"));  // not refused either
  EXPECT_EQ(Decrypt(Encrypt("ABCDEFGHIJKL")), "ABCDEFGH");
}

TEST(Encrypt, OutMayBeThePlaintextArea) {
  char area[17] = "medsettle";
  EXPECT_EQ(encrypt(kKey, area, area), 0);
  EXPECT_EQ(std::string(area), Encrypt("medsettle"));
}

TEST(Encrypt, WritesSeventeenBytesAndReadsOnlyTheText) {
  GuardedArea plain = GuardedArea::Text("ab"), out(17);
  EXPECT_EQ(encrypt(kKey, plain.data(), out.data()), 0);
  EXPECT_EQ(std::string(out.data()), Encrypt("ab"));
}

// High nibble 8 has no character; such a plaintext is refused.
TEST(Encrypt, RefusesBytesWithHighNibbleEight) {
  for (int b = 0x80; b <= 0x8F; ++b) {
    for (size_t at : {0u, 3u, 7u}) {
      std::string plain = "ABCDEFGH";
      plain[at] = static_cast<char>(b);
      // Prefilled, so a zero at out[0] must come from the refusing call.
      char out[17] = "xxxxxxxxxxxxxxxx";
      EXPECT_EQ(encrypt(kKey, plain.c_str(), out), -2) << b << " at " << at;
      EXPECT_EQ(out[0], 0);
    }
  }
}

TEST(CryptRefusals, KeyFirstThenTheSecondArgument) {
  struct Case {
    const char *key;
    const char *text;
    int32_t encrypt_result, decrypt_result;
  } cases[] = {
      {"123456789012345", "A", -1, -1},
      {"1234567890123456789", "", -2, -2},
      {"12345678;0123456", "0123456789:;<=>?", -1, -1},
      {nullptr, "0123456789:;<=>?", -1, -1},
      {"123", "", -1, -1},
      {kKey, nullptr, -2, -2},
      {kKey, "", -2, -2},
      {kKey, "0123456789:;<=>", 0, -2},   // 15 characters
      {kKey, "0123456789:;<=>@", 0, -2},  // '@' follows '?'
      {kKey, "/123456789:;<=>?", 0, -2},  // '/' precedes '0'
      {kKey, "0123456789ABCDEF", 0, -2},
  };
  // The 19-character key passes on its first 16 digits, so the empty text decides and gives -2. To
  // encrypt, the malformed ciphers are ordinary plaintext, hence 0 where decrypt gives -2.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key ? c.key : "(null)") + " / " + (c.text ? c.text : "(null)"));
    char out[17] = "xxxxxxxxxxxxxxxx";
    EXPECT_EQ(encrypt(c.key, c.text, out), c.encrypt_result);
    if (c.encrypt_result != 0) {
      EXPECT_EQ(out[0], 0);
    }
    std::strcpy(out, "xxxxxxxxxxxxxxxx");
    EXPECT_EQ(decrypt(c.key, c.text, out), c.decrypt_result);
    if (c.decrypt_result != 0) {
      EXPECT_EQ(out[0], 0);
    }
  }
}

TEST(Decrypt, RefusesACharacterOutsideNibbleTextAnywhereInTheFirstSixteen) {
  const std::string good = Encrypt("ok");
  for (size_t i = 0; i < 16; ++i) {
    std::string bad = good;
    // The low four bits of '@' are 0, so the DES functions would count it as '0'; decrypt refuses
    // it instead.
    bad[i] = '@';
    char out[9] = "xxxxxxx";
    EXPECT_EQ(decrypt(kKey, bad.c_str(), out), -2) << i;
    EXPECT_EQ(out[0], 0);
  }
  EXPECT_EQ(Decrypt(good + "@@@"), "ok");  // characters after the 16th are not read
  GuardedArea short_cipher = GuardedArea::Text(good.substr(0, 15));
  char out[9];
  EXPECT_EQ(decrypt(kKey, short_cipher.data(), out), -2);
}

// Any ciphertext gives at most 8 bytes and a zero byte.
TEST(Decrypt, WritesAtMostNineBytes) {
  std::mt19937_64 rng(8);
  for (int i = 0; i < 1000; ++i) {
    char cipher[17];
    sealkit::WriteNibbleText(rng(), cipher);
    GuardedArea out(9);
    // Random blocks rarely hold valid pairs, yet the result is 0: decrypt judges the characters of
    // the cipher, not what they decipher to.
    ASSERT_EQ(decrypt(kKey, cipher, out.data()), 0);
  }
  // Eight characters and the zero byte use all nine bytes.
  GuardedArea out(9);
  ASSERT_EQ(decrypt(kKey, Encrypt("12345678").c_str(), out.data()), 0);
  EXPECT_STREQ(out.data(), "12345678");
}

}  // namespace
