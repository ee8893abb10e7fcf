// The five exports of libsealkit.so. Each checks its key,
// then its second argument, then works; on -1 and -2 the first byte of the
// third argument becomes zero. Nothing is kept between calls: the round keys
// are derived on the stack for each call.
//
// Decisions left to the implementer (see also docs/sealkit.md):
//  - DESEncrypt reads at most 16 characters of key and data and stops at a
//    zero byte: a shorter text counts as padded with '0' characters (zero
//    nibbles), and is never read past its end. A character outside nibble
//    text contributes its low four bits (code & 0x0F, i.e. code - 48 modulo
//    16). It returns 0 in every case; a null pointer counts as an empty text,
//    and a null out receives nothing.
//  - encrypt of a plaintext byte 80..8F hexadecimal among the bytes it uses
//    (before the first zero byte, at most 8): the encoding has no character
//    for high nibble 8 (the natural '0' would make 8F look like the "?0" end
//    mark, and the end mark relies on the second character never being '0'),
//    so such a plaintext is refused with -2 rather than enciphered into a text
//    that decrypt cannot give back.
//  - Null pointers: a null key is a bad key (-1), a null second argument is
//    bad (-2); a null third argument receives nothing (chk_mac: a null code
//    differs).
#include <cstring>

#include "des.h"
#include "sealkit.h"

namespace {

// The key of the cipher exports: the first 16 characters, each '0'..'9' (reading stops
// at the first character that is not, so the zero byte of a shorter text
// ends it). Digits are nibble text of the values 0..9.
bool ReadDecimalKey(const char *key, uint64_t *value) {
  if (key == nullptr) return false;
  uint64_t v = 0;
  for (int i = 0; i < 16; ++i) {
    const unsigned digit = static_cast<unsigned char>(key[i]) - unsigned{'0'};
    if (digit > 9) return false;
    v = (v << 4) | digit;
  }
  *value = v;
  return true;
}

// The two refusals every export shares (sealkit.h).
constexpr int32_t kBadKey = -1;   // the key is not 16 decimal digits
constexpr int32_t kBadText = -2;  // the second argument is empty or not nibble text

int32_t Refuse(int32_t result, char *area) {
  if (area != nullptr) area[0] = 0;
  return result;
}

// The 8 MAC digits of data (non-empty) under a checked key.
void MacDigits(uint64_t key, const char *data, char digits[9]) {
  sealkit::KeySchedule ks;
  sealkit::ExpandKey(key, &ks);
  sealkit::WriteMacDigits(sealkit::CbcMac(ks, data, std::strlen(data)), digits);
}

// EncodePlainByte: two nibble values for a plaintext byte with high nibble
// h and low nibble l: l, then 8 - h for h 0..7 and 24 - h for h 9..15.
// Returns false for h == 8, which has no character.
bool EncodePlainByte(unsigned char byte, uint64_t *pair) {
  const unsigned high = byte >> 4, low = byte & 15u;
  if (high == 8) return false;
  const unsigned second = high < 8 ? 8 - high : 24 - high;
  *pair = (uint64_t{low} << 4) | second;
  return true;
}

constexpr uint64_t kEndPair = 0xF0;  // "?0"

}  // namespace

extern "C" {

SEALKIT_API int32_t DESEncrypt(const char *key, const char *data, char *out) {
  if (out == nullptr) return 0;
  sealkit::DesEncryptBlock(key, data, out);
  return 0;
}

SEALKIT_API int32_t gen_mac(const char *key, const char *data, char *mac) {
  uint64_t k;
  if (!ReadDecimalKey(key, &k)) return Refuse(kBadKey, mac);
  if (data == nullptr || data[0] == 0) return Refuse(kBadText, mac);
  char digits[9];
  MacDigits(k, data, digits);
  if (mac != nullptr) std::memcpy(mac, digits, sizeof digits);
  return 0;
}

SEALKIT_API int32_t chk_mac(const char *key, const char *data, char *mac) {
  uint64_t k;
  if (!ReadDecimalKey(key, &k)) return Refuse(kBadKey, mac);
  if (data == nullptr || data[0] == 0) return Refuse(kBadText, mac);
  if (mac == nullptr) return 1;
  char digits[9];
  MacDigits(k, data, digits);
  // Byte by byte, case-sensitive; the digits contain no zero byte, so a
  // shorter code differs at its terminator and is not read further.
  for (int i = 0; i < 8; ++i)
    if (mac[i] != digits[i]) return 1;
  return 0;
}

SEALKIT_API int32_t encrypt(const char *key, const char *plain, char *out) {
  uint64_t k;
  if (!ReadDecimalKey(key, &k)) return Refuse(kBadKey, out);
  if (plain == nullptr || plain[0] == 0) return Refuse(kBadText, out);
  uint64_t block = 0;
  bool ended = false;
  for (int i = 0; i < 8; ++i) {
    uint64_t pair = kEndPair;
    if (!ended) {
      const unsigned char byte = static_cast<unsigned char>(plain[i]);
      if (byte == 0)
        ended = true;
      else if (!EncodePlainByte(byte, &pair))
        return Refuse(kBadText, out);
    }
    block = (block << 8) | pair;
  }
  if (out == nullptr) return 0;
  sealkit::KeySchedule ks;
  sealkit::ExpandKey(k, &ks);
  sealkit::WriteNibbleText(sealkit::EncryptBlock(ks, block), out);
  return 0;
}

SEALKIT_API int32_t decrypt(const char *key, const char *data, char *out) {
  uint64_t k;
  if (!ReadDecimalKey(key, &k)) return Refuse(kBadKey, out);
  if (data == nullptr) return Refuse(kBadText, out);
  uint64_t cipher = 0;
  for (int i = 0; i < 16; ++i) {  // stops at the zero byte of a shorter text
    const unsigned value = static_cast<unsigned char>(data[i]) - unsigned{'0'};
    if (value > 15) return Refuse(kBadText, out);
    cipher = (cipher << 4) | value;
  }
  if (out == nullptr) return 0;
  sealkit::KeySchedule ks;
  sealkit::ExpandKey(k, &ks);
  const uint64_t block = sealkit::DecryptBlock(ks, cipher);
  int n = 0;
  for (int i = 0; i < 8; ++i) {
    const uint64_t pair = (block >> (56 - 8 * i)) & 0xFF;
    if (pair == kEndPair) break;
    const unsigned first = static_cast<unsigned>(pair >> 4), second = static_cast<unsigned>(pair & 15);
    out[n++] = static_cast<char>((first + 16 * (8 - second)) & 0xFF);
  }
  out[n] = 0;
  return 0;
}

}  // extern "C"
