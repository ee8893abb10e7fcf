// The DES core of sealkit and the CBC-MAC built on it.
//
// Internal to the library: nothing here is exported from libsealkit.so; the
// tests and the benchmark reach it through the static sealkit_core.
//
// Two layers:
//  - a binary layer on 64-bit integers (a block or key as the integer whose
//    most significant bit is bit 1 of FIPS 46), with an explicit KeySchedule;
//  - the text layer (DesEncryptBlock, DesDecryptBlock,
//    BytesToNibbleText, NibbleTextToBytes, CbcMac), which parses, derives the
//    round keys afresh, runs the binary layer and formats.
//
// Reading nibble text (every operation below that takes nibble text):
// at most 16 characters are read and reading stops at a zero byte, so a
// shorter text is never read past its end; the missing characters count as
// '0' (value 0). A character contributes its low four bits (code & 0x0F),
// which for the sixteen nibble-text characters '0'..'?' is exactly code - 48;
// any other character is therefore taken as the nibble-text character with
// the same low four bits ('A' (0x41) as '1', 'a' (0x61) as '1', ' ' as '0').
#ifndef SEALKIT_DES_H
#define SEALKIT_DES_H

#include <cstddef>
#include <cstdint>

namespace sealkit {

// The sixteen round keys, two 32-bit words per round, in the layout the
// round function indexes directly (see des.cpp). Derived per call; never
// cached.
struct KeySchedule {
  alignas(16) uint32_t k[32];
};

// Binary layer. Parity bits (8, 16, ..., 64) of the key are ignored.
void ExpandKey(uint64_t key, KeySchedule *ks);
uint64_t EncryptBlock(const KeySchedule &ks, uint64_t block);
uint64_t DecryptBlock(const KeySchedule &ks, uint64_t block);

// CBC-MAC, ISO/IEC 9797-1 MAC algorithm 1 with single DES and padding
// method 1 (ANSI X9.9): the final chaining block over len bytes of data.
// len == 0 gives the zero block (no block is encrypted).
uint64_t CbcMac(const KeySchedule &ks, const void *data, size_t len);

// Nibble-text conversions of single blocks (reading rule above).
uint64_t ReadNibbleText(const char *text);
void WriteNibbleText(uint64_t value, char text[17]);  // 16 characters + zero

// The text layer. key and data: nibble text; out: 17 bytes that
// receive 16 nibble-text characters and a zero byte. out may be the same area
// as data (or key): both are read in full before out is written.
void DesEncryptBlock(const char *key, const char *data, char *out);
void DesDecryptBlock(const char *key, const char *data, char *out);

// 8 bytes to 16 nibble-text characters ("%02X" with A..F written as : ; < = > ?)
// and a zero byte.
void BytesToNibbleText(const unsigned char bytes[8], char text[17]);
// 16 nibble-text characters to 8 bytes, byte i = (c[2i] - '0') * 16 +
// (c[2i+1] - '0') modulo 256, then a zero byte (bytes: 9 bytes). A byte of
// value 0 is written like any other. Reading stops at a zero byte like every
// nibble-text reader here (the missing characters count as '0').
void NibbleTextToBytes(const char *text, unsigned char bytes[9]);

// The MAC of gen_mac/chk_mac: key as nibble text, len bytes of data; mac
// receives the first 4 bytes of the final chaining block as 8 upper-case
// hexadecimal digits and a zero byte.
void CbcMac(const char *key, const char *data, size_t len, char mac[9]);

// The 8 MAC digits of a final chaining block (its leftmost 32 bits).
void WriteMacDigits(uint64_t block, char mac[9]);

}  // namespace sealkit

#endif  // SEALKIT_DES_H
