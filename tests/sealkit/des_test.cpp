// The DES core: published known answers, agreement with OpenSSL, key
// parity, aliasing, the nibble-text conversions and the reading rule for
// short or foreign texts.
#include <gtest/gtest.h>

#include <span>

#include "des.h"
#include "kat_vectors.h"
#include "sealkit.h"
#include "sealkit_test_util.h"

namespace {

using namespace sealkit_test;

// Pins the DES core, where keys, blocks and results are 16 characters of nibble text, '0' to '?'
// for the values 0 to 15. Encrypt goes through the DESEncrypt export and expects 0; Decrypt calls
// the inner block function. Expected values come from vector tables or OpenSSL and are brought to
// the same form by HexToNibbleText. Where no outside value is needed, the core is compared with
// itself: a changed key, a shortened text or a shared area must give the result of the plain call.
std::string Encrypt(const std::string &key, const std::string &data) {
  char out[17];
  EXPECT_EQ(DESEncrypt(key.c_str(), data.c_str(), out), 0);
  return std::string(out);
}

std::string Decrypt(const std::string &key, const std::string &data) {
  char out[17];
  sealkit::DesDecryptBlock(key.c_str(), data.c_str(), out);
  return std::string(out);
}

struct KatTable {
  // Becomes the suffix of the test's name, so it must be unique and hold just letters, digits and
  // underscores, as GoogleTest requires.
  const char *name;
  // A view, not a copy: the table behind it has to outlive the tests.
  std::span<const kat::Vector> vectors;
};

class DesKnownAnswer : public testing::TestWithParam<KatTable> {};

TEST_P(DesKnownAnswer, EncryptsAndDecryptsInNibbleText) {
  for (const kat::Vector &v : GetParam().vectors) {
    const std::string key = HexToNibbleText(v.key), plain = HexToNibbleText(v.plain),
                      cipher = HexToNibbleText(v.cipher);
    // The helpers report a failure at their own line, so the trace is what tells which vector was
    // in use.
    SCOPED_TRACE(std::string("key ") + v.key + " plain " + v.plain);
    EXPECT_EQ(Encrypt(key, plain), cipher);
    EXPECT_EQ(Decrypt(key, cipher), plain);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Nist, DesKnownAnswer,
    testing::Values(KatTable{"VariablePlaintext", kat::kVariablePlaintext},
                    KatTable{"VariableKey", kat::kVariableKey},
                    KatTable{"PermutationOperation", kat::kPermutationOperation},
                    KatTable{"SubstitutionTable", kat::kSubstitutionTable}),
    [](const testing::TestParamInfo<KatTable> &info) { return std::string(info.param.name); });

// The inverse-permutation table: under the weak key all round keys are
// equal, so the variable-plaintext ciphertexts encrypt to the unit vectors.
TEST(DesKnownAnswer, InversePermutation) {
  for (const kat::Vector &v : kat::kVariablePlaintext) {
    SCOPED_TRACE(v.cipher);
    // With equal round keys encryption is its own inverse: if plain encrypts to cipher, cipher
    // encrypts back to plain. The table is therefore run backwards without calling Decrypt.
    EXPECT_EQ(Encrypt(HexToNibbleText(v.key), HexToNibbleText(v.cipher)), HexToNibbleText(v.plain));
  }
}

TEST(DesKnownAnswer, Fips46WorkedExample) {
  // The key is hex 133457799BBCDFF1, with ';' for B, '<' for C, '=' for D and '?' for F.
  EXPECT_EQ(Encrypt("133457799;;<=??1", "0123456789:;<=>?"), HexToNibbleText("85E813540F0AB405"));
}

TEST(Des, AgreesWithOpenSslOnRandomKeysAndBlocks) {
  std::mt19937_64 rng(20240301);
  for (int i = 0; i < 20000; ++i) {
    unsigned char key[8], block[8], expect_enc[8], expect_dec[8];
    const uint64_t k = rng(), b = rng();
    std::memcpy(key, &k, 8);
    std::memcpy(block, &b, 8);
    OpenSslDes(key, block, expect_enc, true);
    // The same random block serves as plaintext and as ciphertext; DES permutes the 64-bit blocks,
    // so any block is valid input in both directions.
    OpenSslDes(key, block, expect_dec, false);
    const std::string key_text = HexToNibbleText(BytesToHex(key, 8)), block_text = HexToNibbleText(BytesToHex(block, 8));
    ASSERT_EQ(Encrypt(key_text, block_text), HexToNibbleText(BytesToHex(expect_enc, 8))) << key_text << " " << block_text;
    ASSERT_EQ(Decrypt(key_text, block_text), HexToNibbleText(BytesToHex(expect_dec, 8))) << key_text << " " << block_text;
  }
}

TEST(Des, DecryptInvertsEncrypt) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    char key[17], block[17], cipher[17], back[17];
    sealkit::WriteNibbleText(rng(), key);
    sealkit::WriteNibbleText(rng(), block);
    sealkit::DesEncryptBlock(key, block, cipher);
    sealkit::DesDecryptBlock(key, cipher, back);
    ASSERT_STREQ(back, block) << key;
  }
}

// Bits 8, 16, ..., 64 take no part: flipping all of them, or any one, changes
// nothing.
TEST(Des, ParityBitsAreIgnored) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 500; ++i) {
    const uint64_t key = rng(), block = rng();
    char key_text[17], flipped_text[17], one_text[17], block_text[17];
    sealkit::WriteNibbleText(key, key_text);
    sealkit::WriteNibbleText(key ^ 0x0101010101010101ull, flipped_text);
    // Flips the lowest bit of one byte, moving through the eight bytes as i grows. For i = 3 the
    // shift is 24, which is bit 40 in DES numbering, where bit 1 is the most significant.
    sealkit::WriteNibbleText(key ^ (uint64_t{1} << (8 * (i % 8))), one_text);
    sealkit::WriteNibbleText(block, block_text);
    const std::string c = Encrypt(key_text, block_text);
    ASSERT_EQ(Encrypt(flipped_text, block_text), c);
    ASSERT_EQ(Encrypt(one_text, block_text), c);
    ASSERT_EQ(Decrypt(flipped_text, c), block_text);
  }
  // A non-parity bit does change the result.
  EXPECT_NE(Encrypt("0101010101010101", "0000000000000000"), Encrypt("0301010101010101", "0000000000000000"));
}

TEST(Des, OutMayBeTheDataArea) {
  const kat::Vector &v = kat::kSubstitutionTable[0];
  char area[17];
  std::strcpy(area, HexToNibbleText(v.plain).c_str());
  // Data and output are the same memory, so the block must be read in full before its first
  // character is overwritten.
  EXPECT_EQ(DESEncrypt(HexToNibbleText(v.key).c_str(), area, area), 0);
  EXPECT_EQ(std::string(area), HexToNibbleText(v.cipher));
  sealkit::DesDecryptBlock(HexToNibbleText(v.key).c_str(), area, area);
  EXPECT_EQ(std::string(area), HexToNibbleText(v.plain));
  // And the key area.
  std::strcpy(area, HexToNibbleText(v.key).c_str());
  // Here the output replaces the key, which must likewise be used up before anything is written.
  EXPECT_EQ(DESEncrypt(area, HexToNibbleText(v.plain).c_str(), area), 0);
  EXPECT_EQ(std::string(area), HexToNibbleText(v.cipher));
}

TEST(Des, WritesExactlySeventeenBytes) {
  GuardedArea out(17);
  EXPECT_EQ(DESEncrypt("0123456789:;<=>?", "0123456789:;<=>?", out.data()), 0);
  EXPECT_EQ(std::string(out.data()).size(), 16u);
}

// Shorter texts are read up to their zero byte only and count as padded
// with '0'.
TEST(Des, ShortTextsAreNotReadPastTheirEnd) {
  const std::string full_key = "1234567890120000", full_data = "::::000000000000";
  const std::string expect = Encrypt(full_key, full_data);
  // Shortens the key, then both texts, then the data; the three must agree with the call on fully
  // written-out zeros.
  for (const auto &[key, data] : std::vector<std::pair<std::string, std::string>>{
           {"123456789012", "::::"}, {"123456789012", full_data}, {full_key, "::::"}}) {
    GuardedArea k = GuardedArea::Text(key), d = GuardedArea::Text(data);
    char out[17];
    EXPECT_EQ(DESEncrypt(k.data(), d.data(), out), 0);
    EXPECT_EQ(std::string(out), expect) << key << " " << data;
  }
  GuardedArea empty = GuardedArea::Text("");
  EXPECT_EQ(Encrypt(empty.data(), empty.data()), Encrypt("0000000000000000", "0000000000000000"));
  // Null for all three arguments is accepted and still reports 0.
  EXPECT_EQ(DESEncrypt(nullptr, nullptr, nullptr), 0);
}

// Characters outside nibble text count by their low four bits.
TEST(Des, ForeignCharactersCountByTheirLowFourBits) {
  // 'A' is 0x41 and counts as '1', 'J' is 0x4A and counts as ':', and the space, 0x20, counts as
  // '0'.
  EXPECT_EQ(Encrypt("ABCDEFGHIJKLMNO@", "pqrstuvwxyz{|}~ "), Encrypt("123456789:;<=>?0", "0123456789:;<=>0"));
  // Where char is signed these bytes are negative; 0xB1 must still count as 1.
  EXPECT_EQ(Encrypt("\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF\xB0", "0000000000000000"),
            Encrypt("123456789:;<=>?0", "0000000000000000"));
}

TEST(NibbleText, BytesToNibbleTextIsUpperHexWithColonToQuestionMark) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 1000; ++i) {
    unsigned char bytes[8];
    for (unsigned char &b : bytes) b = static_cast<unsigned char>(rng());
    // The first two rounds replace the random bytes with the extremes, all bits clear and all bits
    // set.
    if (i == 0) std::memset(bytes, 0, 8);
    if (i == 1) std::memset(bytes, 0xFF, 8);
    char text[17];
    sealkit::BytesToNibbleText(bytes, text);
    ASSERT_EQ(std::string(text), HexToNibbleText(BytesToHex(bytes, 8)));
    unsigned char back[9];
    // NibbleTextToBytes writes a ninth byte, a zero after the eight; the filler makes it visible
    // if that byte is not written.
    std::memset(back, 0x55, sizeof back);
    sealkit::NibbleTextToBytes(text, back);
    ASSERT_EQ(std::memcmp(back, bytes, 8), 0);
    ASSERT_EQ(back[8], 0);
  }
}

TEST(NibbleText, ZeroBytesAndHighBytesSurvive) {
  const unsigned char bytes[8] = {0x00, 0x80, 0x00, 0xFF, 0x7F, 0x00, 0xA0, 0x00};
  char text[17];
  sealkit::BytesToNibbleText(bytes, text);
  EXPECT_STREQ(text, "008000??7?00:000");
  unsigned char back[9];
  sealkit::NibbleTextToBytes(text, back);
  // The bytes contain zeros, so a string comparison would stop at the first one.
  EXPECT_EQ(std::memcmp(back, bytes, 8), 0);
}

}  // namespace
