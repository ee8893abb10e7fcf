// The cipher exports on any key and text, with output areas of exactly the
// documented size on the heap so that a byte too many is caught.
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "sealkit.h"

namespace {

// The 'x' fill leaves no zero byte in the area, so the checks below pass only if the call wrote
// its own terminator or cleared the first byte.
std::unique_ptr<char[]> Area(size_t n) {
  auto a = std::make_unique<char[]>(n);
  std::memset(a.get(), 'x', n);
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  const std::string key(in.Piece()), text(in.Piece()), code(in.Piece());

  auto block = Area(17);
  // DESEncrypt checks nothing, so even an empty or malformed key must give 0 and 16 characters.
  fuzz::Require(DESEncrypt(key.c_str(), text.c_str(), block.get()) == 0);
  fuzz::Require(std::strlen(block.get()) == 16);

  auto cipher = Area(17);
  const int e = encrypt(key.c_str(), text.c_str(), cipher.get());
  if (e == 0) {
    fuzz::Require(std::strlen(cipher.get()) == 16);
    auto plain = Area(9);
    // A key that encrypt took must also work here; only the first 8 bytes come back, so
    // "ABCDEFGHIJ" returns as "ABCDEFGH".
    fuzz::Require(decrypt(key.c_str(), cipher.get(), plain.get()) == 0);
    fuzz::Require(std::string(plain.get()) == text.substr(0, 8));
  } else {
    fuzz::Require(cipher[0] == '\0');
  }
  auto plain = Area(9);
  // Here the raw text stands in as ciphertext, so refusal is fine and only the length of an
  // accepted result is bounded.
  if (decrypt(key.c_str(), text.c_str(), plain.get()) == 0) fuzz::Require(std::strlen(plain.get()) <= 8);

  auto mac = Area(9);
  const int m = gen_mac(key.c_str(), text.c_str(), mac.get());
  if (m == 0) {
    fuzz::Require(std::strlen(mac.get()) == 8);
    fuzz::Require(std::strspn(mac.get(), "0123456789ABCDEF") == 8);
    fuzz::Require(chk_mac(key.c_str(), text.c_str(), mac.get()) == 0);
  } else {
    fuzz::Require(mac[0] == '\0');
  }
  // An exact-size copy: a code of "AB" gets 3 bytes, so reading 8 characters regardless would
  // leave the area.
  auto other = std::make_unique<char[]>(code.size() + 1);
  std::memcpy(other.get(), code.c_str(), code.size() + 1);
  const int c = chk_mac(key.c_str(), text.c_str(), other.get());
  fuzz::Require(c == 0 || c == 1 || c == -1 || c == -2);
  // Characters after the eighth may differ, as chk_mac ignores them.
  if (m == 0 && c == 0) fuzz::Require(std::strncmp(other.get(), mac.get(), 8) == 0);
  return 0;
}
