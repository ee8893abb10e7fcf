/* sealkit: DES on nibble text and the row MAC.
 *
 * Nibble text writes each 4-bit value v as the character '0' + v, so the
 * sixteen digits are 0123456789:;<=>?. Keys of encrypt/decrypt/gen_mac/chk_mac
 * are 16 decimal digits (only the first 16 characters are read).
 * Results: 0 success, 1 (chk_mac) code differs, -1 bad key, -2 bad or empty
 * second argument; on -1 and -2 the first byte of the third argument is set
 * to zero. No call keeps state; nothing is allocated for the caller.
 */
#ifndef SEALKIT_H
#define SEALKIT_H

#include <stdint.h>

#if defined(_WIN32)
#  define SEALKIT_API __declspec(dllexport)
#else
#  define SEALKIT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One DES block: 16 nibble-text key and data characters, 17-byte out (may be
 * the data area). Checks nothing and returns 0: a shorter text is read up to
 * its zero byte and counts as padded with '0'; any other character counts by
 * its low four bits (code & 0x0F). */
SEALKIT_API int32_t DESEncrypt(const char *key, const char *data, char *out);
/* Up to 8 bytes of text to 16 ciphertext characters (out: 17 bytes).
 * -2 also for a byte 80..8F (hex) among those 8: it has no cipher form. */
SEALKIT_API int32_t encrypt(const char *key, const char *plain, char *out);
/* 16 ciphertext characters back to at most 8 bytes (out: 9 bytes). */
SEALKIT_API int32_t decrypt(const char *key, const char *data, char *out);
/* CBC-MAC (ANSI X9.9) of data: 8 upper-case hex digits (mac: 9 bytes). */
SEALKIT_API int32_t gen_mac(const char *key, const char *data, char *mac);
/* 0 when the first 8 characters of mac equal the MAC of data, else 1. */
SEALKIT_API int32_t chk_mac(const char *key, const char *data, char *mac);

#ifdef __cplusplus
}
#endif

#endif
