// Fast table-driven DES (FIPS 46-3) in the classic software design:
//
//  - IP and IP^-1 as five exchanges of bit groups between the two halves
//    (the "PERM_OP" sequence of Hoey and Outerbridge) instead of 64 single-bit
//    moves;
//  - the halves kept rotated left by 3 bits for the whole cipher, so that the
//    six-bit S-box inputs of the expansion E sit at bits 2..7 of each byte of
//    either R rotated right by 4 or R itself; each S-box lookup is then one
//    mask and one load, the index already being a byte offset into the table;
//  - eight combined S-box/P tables ("SP"): SP[s][x] is P applied to the output
//    of S-box s for input x, rotated like the halves, so a round is
//    E + key XOR + S + P in eight loads and XORs;
//  - a key schedule without per-round bit work: every round-key bit is one key
//    bit, so for each of the 16 key nibbles a table gives that nibble's
//    contribution to all sixteen round keys at once, in the layout the rounds
//    index; the schedule is the OR of 16 table rows (128 bytes each, done as
//    16-byte vector ORs).
//
// Every fast table is computed at compile time from the standard's tables in
// des_tables.h, and static_assert proves the fast IP/IP^-1 against the
// standard's tables (they are bit permutations, so the 64 unit vectors
// suffice) and the whole fast cipher's derivation against the bit-by-bit
// reference on a known answer.
//
// The library keeps no state: the tables are constant, the round keys live
// on the caller's stack for one call.
#include "des.h"

#include <array>
#include <bit>
#include <cstring>

#include "des_tables.h"

namespace sealkit {
namespace {

using std::rotl;
using std::rotr;

// ---------------------------------------------------------------------------
// Layout of the internal halves: the standard half H (bit 1 most significant)
// is held as rotl(H, 3).
constexpr int kDomainRotation = 3;

// ---------------------------------------------------------------------------
// IP and IP^-1.

struct Halves {
  uint32_t a, b;  // first and second half, both in the rotated layout
};

constexpr Halves InitialPermutation(uint64_t block) {
  uint32_t l = static_cast<uint32_t>(block >> 32), r = static_cast<uint32_t>(block), t;
  t = ((l >> 4) ^ r) & 0x0f0f0f0fu; r ^= t; l ^= t << 4;
  t = ((l >> 16) ^ r) & 0x0000ffffu; r ^= t; l ^= t << 16;
  t = ((r >> 2) ^ l) & 0x33333333u; l ^= t; r ^= t << 2;
  t = ((r >> 8) ^ l) & 0x00ff00ffu; l ^= t; r ^= t << 8;
  // The last exchange works on halves rotated by one against each other; the
  // mask is invariant under even rotations, so the extra rotation by 2 into
  // the internal layout is folded in here.
  r = rotl(r, 3);
  l = rotl(l, 2);
  t = (l ^ r) & 0xaaaaaaaau; l ^= t; r ^= t;
  l = rotl(l, 1);
  return {l, r};
}

// IP^-1 of the pre-output block (a, b): the same exchanges in reverse order
// (each is its own inverse).
constexpr uint64_t FinalPermutation(uint32_t a, uint32_t b) {
  uint32_t t;
  a = rotr(a, 1);
  t = (a ^ b) & 0xaaaaaaaau; a ^= t; b ^= t;
  a = rotr(a, 2);
  b = rotr(b, 3);
  t = ((b >> 8) ^ a) & 0x00ff00ffu; a ^= t; b ^= t << 8;
  t = ((b >> 2) ^ a) & 0x33333333u; a ^= t; b ^= t << 2;
  t = ((a >> 16) ^ b) & 0x0000ffffu; b ^= t; a ^= t << 16;
  t = ((a >> 4) ^ b) & 0x0f0f0f0fu; b ^= t; a ^= t << 4;
  return (uint64_t{a} << 32) | b;
}

constexpr uint32_t ToLayout(uint32_t half) { return rotl(half, kDomainRotation); }

constexpr bool FastPermutationsMatchStandard() {
  for (int bit = 0; bit < 64; ++bit) {
    const uint64_t x = uint64_t{1} << bit;
    const uint64_t ip = fips::Permute<64, 64>(x, fips::kIP);
    const Halves h = InitialPermutation(x);
    if (h.a != ToLayout(static_cast<uint32_t>(ip >> 32)) || h.b != ToLayout(static_cast<uint32_t>(ip)))
      return false;
    const uint64_t fp = fips::Permute<64, 64>(x, fips::kFP);
    if (FinalPermutation(ToLayout(static_cast<uint32_t>(x >> 32)), ToLayout(static_cast<uint32_t>(x))) != fp)
      return false;
  }
  return true;
}
static_assert(FastPermutationsMatchStandard(), "fast IP/IP^-1 differ from FIPS 46");

// ---------------------------------------------------------------------------
// SP tables. Row s, entry x: P(S_s(x)) in the internal layout; x is the
// S-box input with E's first bit most significant.

using SpTable = std::array<std::array<uint32_t, 64>, 8>;

constexpr SpTable MakeSpTable() {
  SpTable sp{};
  for (int s = 0; s < 8; ++s)
    for (uint32_t x = 0; x < 64; ++x) sp[s][x] = ToLayout(fips::SBoxThenP(s, x));
  return sp;
}

alignas(64) constexpr SpTable kSP = MakeSpTable();

// Entry of SP row s at a byte offset (a multiple of 4 below 256).
inline uint32_t Sp(int s, uint32_t byte_offset) {
  return *reinterpret_cast<const uint32_t *>(reinterpret_cast<const unsigned char *>(kSP[s].data()) +
                                             byte_offset);
}

// ---------------------------------------------------------------------------
// Round-key layout. Round key K (48 bits) splits into the S-box groups
// G1..G8 of six bits. Word 0 holds G1, G3, G5, G7 at bits 26, 18, 10, 2 and
// meets R rotated right by 4; word 1 holds G2, G4, G6, G8 the same way and
// meets R itself (see Feistel below).

constexpr std::array<uint32_t, 2> CookRoundKey(uint64_t k48) {
  uint32_t w0 = 0, w1 = 0;
  for (int pair = 0; pair < 4; ++pair) {
    const uint32_t odd = static_cast<uint32_t>(k48 >> (42 - 12 * pair)) & 63;   // G(2*pair+1)
    const uint32_t even = static_cast<uint32_t>(k48 >> (36 - 12 * pair)) & 63;  // G(2*pair+2)
    w0 |= odd << (26 - 8 * pair);
    w1 |= even << (26 - 8 * pair);
  }
  return {w0, w1};
}

// Key table: for nibble position p of the key (0 = most significant) and its
// value, that nibble's bits in all 32 round-key words. The low nibble of each
// key byte ends in a parity bit, which PC-1 drops; those positions are
// indexed by value >> 1 and need 8 rows instead of 16.
struct KeyRow {
  alignas(16) uint32_t w[32];
};
constexpr int kKeyRows = 8 * (16 + 8);

constexpr int KeyRowIndex(int position, uint32_t nibble) {
  return (position / 2) * 24 + ((position & 1) ? 16 + static_cast<int>(nibble >> 1) : static_cast<int>(nibble));
}

constexpr std::array<KeyRow, kKeyRows> MakeKeyTable() {
  // Round-key words of each single key bit (a bit permutation is linear).
  std::array<std::array<uint32_t, 32>, 64> unit{};
  for (int bit = 0; bit < 64; ++bit) {
    const fips::RoundKeys rk = fips::KeySchedule(uint64_t{1} << (63 - bit));
    for (int r = 0; r < 16; ++r) {
      const auto w = CookRoundKey(rk.k[r]);
      unit[bit][2 * r] = w[0];
      unit[bit][2 * r + 1] = w[1];
    }
  }
  std::array<KeyRow, kKeyRows> table{};
  for (int p = 0; p < 16; ++p) {
    for (uint32_t v = 0; v < 16; ++v) {
      KeyRow &row = table[KeyRowIndex(p, v)];
      for (int i = 0; i < 32; ++i) row.w[i] = 0;
      for (int b = 0; b < 4; ++b)
        if (v & (8u >> b))
          for (int i = 0; i < 32; ++i) row.w[i] |= unit[4 * p + b][i];
    }
  }
  return table;
}

alignas(64) constexpr std::array<KeyRow, kKeyRows> kKeyTable = MakeKeyTable();

// The parity bits contribute nothing, which the halved rows rely on.
constexpr bool ParityBitsUnused() {
  for (int p = 1; p < 16; p += 2)
    for (uint32_t v = 0; v < 16; v += 2)
      for (int i = 0; i < 32; ++i)
        if (kKeyTable[KeyRowIndex(p, v)].w[i] != kKeyTable[KeyRowIndex(p, v | 1)].w[i]) return false;
  return true;
}
static_assert(ParityBitsUnused());

// ---------------------------------------------------------------------------
// The rounds.

// f(R, K) in the internal layout; r is R in the internal layout.
inline uint32_t Feistel(uint32_t r, uint32_t k0, uint32_t k1) {
  uint32_t w = rotr(r, 4) ^ k0;
  uint32_t f = Sp(0, (w >> 24) & 0xfc) ^ Sp(2, (w >> 16) & 0xfc) ^ Sp(4, (w >> 8) & 0xfc) ^ Sp(6, w & 0xfc);
  w = r ^ k1;
  f ^= Sp(1, (w >> 24) & 0xfc) ^ Sp(3, (w >> 16) & 0xfc) ^ Sp(5, (w >> 8) & 0xfc) ^ Sp(7, w & 0xfc);
  return f;
}

// Sixteen rounds on (l, r) without the final exchange: afterwards l = L16 and
// r = R16, so the pre-output block is (r, l).
template <bool kDecrypt>
inline void Rounds(const uint32_t *k, uint32_t &l, uint32_t &r) {
#pragma GCC unroll 8
  for (int i = 0; i < 16; i += 2) {
    const int a = kDecrypt ? 30 - 2 * i : 2 * i;
    l ^= Feistel(r, k[a], k[a + 1]);
    const int b = kDecrypt ? 28 - 2 * i : 2 * i + 2;
    r ^= Feistel(l, k[b], k[b + 1]);
  }
}

template <bool kDecrypt>
inline uint64_t Crypt(const KeySchedule &ks, uint64_t block) {
  Halves h = InitialPermutation(block);
  Rounds<kDecrypt>(ks.k, h.a, h.b);
  return FinalPermutation(h.b, h.a);
}

// ---------------------------------------------------------------------------
// Byte and text helpers.

inline uint64_t LoadBigEndian64(const unsigned char *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

inline void StoreBigEndian64(uint64_t v, void *p) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// The eight nibbles of x, most significant in the top byte, one per byte.
constexpr uint64_t SpreadNibbles(uint32_t x) {
  uint64_t v = x;
  v = (v | (v << 16)) & 0x0000ffff0000ffffull;
  v = (v | (v << 8)) & 0x00ff00ff00ff00ffull;
  v = (v | (v << 4)) & 0x0f0f0f0f0f0f0f0full;
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Binary layer.

void ExpandKey(uint64_t key, KeySchedule *ks) {
  typedef uint32_t V4 __attribute__((vector_size(16)));
  const uint32_t *rows[16];
#pragma GCC unroll 16
  for (int p = 0; p < 16; ++p)
    rows[p] = kKeyTable[KeyRowIndex(p, static_cast<uint32_t>(key >> (60 - 4 * p)) & 15)].w;
  // Column by column, so that each 16-byte accumulator stays in a register.
#pragma GCC unroll 8
  for (int j = 0; j < 32; j += 4) {
    V4 acc, x;
    std::memcpy(&acc, rows[0] + j, sizeof acc);
#pragma GCC unroll 16
    for (int p = 1; p < 16; ++p) {
      std::memcpy(&x, rows[p] + j, sizeof x);
      acc |= x;
    }
    std::memcpy(ks->k + j, &acc, sizeof acc);
  }
}

uint64_t EncryptBlock(const KeySchedule &ks, uint64_t block) { return Crypt<false>(ks, block); }
uint64_t DecryptBlock(const KeySchedule &ks, uint64_t block) { return Crypt<true>(ks, block); }

// CBC needs IP(C[i-1] ^ P[i]) = IP(C[i-1]) ^ IP(P[i]), and IP(C[i-1]) is the
// pre-output of the previous block: the chaining value stays in IP's domain
// and IP^-1 runs once, on the last block.
uint64_t CbcMac(const KeySchedule &ks, const void *data, size_t len) {
  if (len == 0) return 0;
  const unsigned char *p = static_cast<const unsigned char *>(data);
  uint32_t a = 0, b = 0;  // IP of the chaining block
  for (;;) {
    uint64_t block;
    if (len >= 8) {
      block = LoadBigEndian64(p);
    } else {
      unsigned char last[8] = {};
      std::memcpy(last, p, len);
      block = LoadBigEndian64(last);
    }
    const Halves in = InitialPermutation(block);
    uint32_t l = a ^ in.a, r = b ^ in.b;
    Rounds<false>(ks.k, l, r);
    a = r;
    b = l;
    if (len <= 8) break;
    p += 8;
    len -= 8;
  }
  return FinalPermutation(a, b);
}

// ---------------------------------------------------------------------------
// Text layer.

uint64_t ReadNibbleText(const char *text) {
  uint64_t v = 0;
  int i = 0;
  if (text != nullptr)
    for (; i < 16; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == 0) break;
      v = (v << 4) | (c & 15u);
    }
  return i == 0 ? 0 : v << (4 * (16 - i));  // the missing characters count as '0'
}

void WriteNibbleText(uint64_t value, char text[17]) {
  const uint64_t digits = 0x3030303030303030ull;
  StoreBigEndian64(SpreadNibbles(static_cast<uint32_t>(value >> 32)) | digits, text);
  StoreBigEndian64(SpreadNibbles(static_cast<uint32_t>(value)) | digits, text + 8);
  text[16] = 0;
}

void WriteMacDigits(uint64_t block, char mac[9]) {
  const uint64_t n = SpreadNibbles(static_cast<uint32_t>(block >> 32));
  // Nibbles of 10 and more carry into bit 4 of their byte when 6 is added;
  // those get 'A' - '9' - 1 = 7 more than '0' + n.
  const uint64_t letters = ((n + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
  StoreBigEndian64(n + 0x3030303030303030ull + 7 * letters, mac);
  mac[8] = 0;
}

void DesEncryptBlock(const char *key, const char *data, char *out) {
  KeySchedule ks;
  ExpandKey(ReadNibbleText(key), &ks);
  WriteNibbleText(EncryptBlock(ks, ReadNibbleText(data)), out);
}

void DesDecryptBlock(const char *key, const char *data, char *out) {
  KeySchedule ks;
  ExpandKey(ReadNibbleText(key), &ks);
  WriteNibbleText(DecryptBlock(ks, ReadNibbleText(data)), out);
}

void BytesToNibbleText(const unsigned char bytes[8], char text[17]) {
  WriteNibbleText(LoadBigEndian64(bytes), text);
}

void NibbleTextToBytes(const char *text, unsigned char bytes[9]) {
  unsigned char c[16];
  int n = 0;
  for (; n < 16 && text[n] != 0; ++n) c[n] = static_cast<unsigned char>(text[n]);
  for (; n < 16; ++n) c[n] = '0';
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<unsigned char>((c[2 * i] - '0') * 16 + (c[2 * i + 1] - '0'));
  bytes[8] = 0;
}

void CbcMac(const char *key, const char *data, size_t len, char mac[9]) {
  KeySchedule ks;
  ExpandKey(ReadNibbleText(key), &ks);
  WriteMacDigits(CbcMac(ks, data, len), mac);
}

// ---------------------------------------------------------------------------
// Compile-time check of the derivation: the fast tables driven by a
// constexpr rendition of the rounds agree with the bit-by-bit reference.
namespace {

constexpr uint64_t CryptConstexpr(uint64_t key, uint64_t block) {
  uint32_t k[32] = {};
  for (int p = 0; p < 16; ++p) {
    const KeyRow &row = kKeyTable[KeyRowIndex(p, static_cast<uint32_t>(key >> (60 - 4 * p)) & 15)];
    for (int i = 0; i < 32; ++i) k[i] |= row.w[i];
  }
  auto f = [](uint32_t r, uint32_t k0, uint32_t k1) {
    const uint32_t w0 = rotr(r, 4) ^ k0, w1 = r ^ k1;
    uint32_t out = 0;
    for (int j = 0; j < 4; ++j) {
      out ^= kSP[2 * j][((w0 >> (24 - 8 * j)) & 0xfc) >> 2];
      out ^= kSP[2 * j + 1][((w1 >> (24 - 8 * j)) & 0xfc) >> 2];
    }
    return out;
  };
  Halves h = InitialPermutation(block);
  for (int i = 0; i < 16; i += 2) {
    h.a ^= f(h.b, k[2 * i], k[2 * i + 1]);
    h.b ^= f(h.a, k[2 * i + 2], k[2 * i + 3]);
  }
  return FinalPermutation(h.b, h.a);
}

// FIPS 46 worked example and NBS substitution-table vector.
static_assert(fips::Crypt(0x133457799BBCDFF1ull, 0x0123456789ABCDEFull, false) == 0x85E813540F0AB405ull);
static_assert(CryptConstexpr(0x133457799BBCDFF1ull, 0x0123456789ABCDEFull) == 0x85E813540F0AB405ull);
static_assert(CryptConstexpr(0x7CA110454A1A6E57ull, 0x01A1D6D039776742ull) == 0x690F5B0D9A26939Bull);

}  // namespace
}  // namespace sealkit
