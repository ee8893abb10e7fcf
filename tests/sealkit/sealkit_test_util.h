// Helpers of the sealkit tests: hexadecimal <-> nibble text, OpenSSL's DES
// as the independent reference, and guarded areas that fault on any access
// past their end (so an overrun fails even without AddressSanitizer).
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace sealkit_test {

// "0123456789ABCDEF" hexadecimal (either case) to nibble text.
inline std::string HexToNibbleText(const std::string &hex) {
  std::string out = hex;
  for (char &c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(':' + (c - 'A'));
    if (c >= 'a' && c <= 'f') c = static_cast<char>(':' + (c - 'a'));
  }
  return out;
}

inline std::string BytesToHex(const unsigned char *bytes, size_t n) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    out += two;
  }
  return out;
}

inline void HexToBytes(const std::string &hex, unsigned char *bytes) {
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes[i / 2] = static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16));
}

// DES of one block under OpenSSL, bytes in and out.
inline void OpenSslDes(const unsigned char key[8], const unsigned char in[8], unsigned char out[8], bool encrypt) {
  DES_cblock k, i, o;
  std::memcpy(k, key, 8);
  std::memcpy(i, in, 8);
  DES_key_schedule ks;
  DES_set_key_unchecked(&k, &ks);
  DES_ecb_encrypt(&i, &o, &ks, encrypt ? DES_ENCRYPT : DES_DECRYPT);
  std::memcpy(out, o, 8);
}

// The ANSI X9.9 MAC digits computed with OpenSSL: zero-padded CBC, first 4
// bytes of the last block in upper-case hexadecimal.
inline std::string OpenSslMac(const unsigned char key[8], const std::string &data) {
  DES_cblock k;
  std::memcpy(k, key, 8);
  DES_key_schedule ks;
  DES_set_key_unchecked(&k, &ks);
  DES_cblock chain = {0};
  for (size_t off = 0; off < data.size(); off += 8) {
    for (size_t i = 0; i < 8 && off + i < data.size(); ++i) chain[i] ^= static_cast<unsigned char>(data[off + i]);
    DES_ecb_encrypt(&chain, &chain, &ks, DES_ENCRYPT);
  }
  return BytesToHex(chain, 4);
}

// A 16-digit decimal key and its 8 bytes.
struct DecimalKey {
  std::string text;
  unsigned char bytes[8];
};

inline DecimalKey RandomDecimalKey(std::mt19937_64 &rng) {
  DecimalKey k;
  for (int i = 0; i < 16; ++i) k.text += static_cast<char>('0' + rng() % 10);
  HexToBytes(k.text, k.bytes);
  return k;
}

// An area whose last byte is the last byte before an inaccessible page:
// reading or writing one byte past it faults.
class GuardedArea {
 public:
  explicit GuardedArea(size_t size) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (size > page_) throw std::invalid_argument("GuardedArea too large");
    void *p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char *>(p);
    if (mprotect(base_ + page_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    data_ = base_ + page_ - size;
    size_ = size;
    std::memset(data_, 'x', size);
  }
  // A zero-terminated text whose zero byte is the area's last byte.
  static GuardedArea Text(const std::string &text) {
    GuardedArea a(text.size() + 1);
    std::memcpy(a.data_, text.c_str(), text.size() + 1);
    return a;
  }
  GuardedArea(GuardedArea &&o) noexcept : base_(o.base_), data_(o.data_), page_(o.page_), size_(o.size_) { o.base_ = nullptr; }
  GuardedArea(const GuardedArea &) = delete;
  GuardedArea &operator=(const GuardedArea &) = delete;
  ~GuardedArea() {
    if (base_ != nullptr) munmap(base_, 2 * page_);
  }
  char *data() { return data_; }
  size_t size() const { return size_; }

 private:
  char *base_ = nullptr;
  char *data_ = nullptr;
  size_t page_ = 0, size_ = 0;
};

}  // namespace sealkit_test
