// medsettle seal: the cipher exports of libsealkit by hand, and the code a
// parameter row must carry.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "admin/frame.h"
#include "sealkit.h"

namespace cli {
namespace {

const char kUsage[] =
    "usage: medsettle seal COMMAND ARGS\n"
    "\n"
    "DES and the X9.9 MAC of libsealkit. KEY is 16 decimal digits (only the\n"
    "first 16 characters are read). Ciphertexts and DES blocks are 16 nibble-text\n"
    "characters: hexadecimal written with 0-9 : ; < = > ? (quote them in the shell).\n"
    "\n"
    "commands:\n"
    "  mac KEY TEXT           the 8-digit MAC of TEXT\n"
    "  check KEY TEXT CODE    verify CODE (its first 8 characters) against TEXT;\n"
    "                         prints ok (exit 0) or mismatch (exit 1)\n"
    "  encrypt KEY TEXT       encipher the first 8 bytes of TEXT\n"
    "  decrypt KEY CIPHER     decipher a ciphertext back to its text\n"
    "  rowcode KEY INPUT      the dac code of a row whose input text is INPUT\n"
    "                         (INPUT completed with '0' to 128 characters)\n"
    "  des KEY BLOCK          one raw DES block encryption (DESEncrypt)\n"
    "\n"
    "Exit status: 0 success, 1 input refused (or check: mismatch), 2 usage error.\n"
    "\n"
    "examples:\n"
    "  medsettle seal mac 1234567890123456 'payment 2024-03-01'\n"
    "  medsettle seal check 1234567890123456 'payment 2024-03-01' 421BB8B5\n"
    "  medsettle seal encrypt 1234567890123456 secret\n"
    "  medsettle seal decrypt 1234567890123456 '21><396707<42>6<'\n"
    "  medsettle seal rowcode 1234567890123456 20241000012340\n"
    "  medsettle seal des 0101010101010101 8000000000000000\n";

// The problem comes before the full help, both on stderr, and the 2 lets a caller return this call
// directly.
int Usage(const char *problem) {
  std::fprintf(stderr, "medsettle seal: %s\n%s", problem, kUsage);
  return 2;
}

// A check mismatch also exits with 1; it prints on stdout, while a refusal leaves its reason on
// stderr.
int Refused(const char *why) {
  std::fprintf(stderr, "medsettle seal: %s\n", why);
  return 1;
}

constexpr char kBadKey[] = "key must be 16 decimal digits";
constexpr char kEmptyText[] = "text must not be empty";

// The reason for a -1/-2 of the exports.
int Refusal(int32_t result, const char *second) {
  // -1 is put down to the key whichever export returned it; any other refusal gets the caller's
  // wording for the second argument.
  return Refused(result == -1 ? kBadKey : second);
}

// '0' to '?' are consecutive in ASCII (30 to 3F hexadecimal), so one range test covers the
// alphabet and the low four bits are the nibble: '<' is 3C, nibble C. The letters A-F are refused.
// Sixteen nibbles make one 64-bit DES block.
bool IsNibbleText(const char *text) {
  if (std::strlen(text) != 16) return false;
  for (const char *p = text; *p; ++p)
    if (*p < '0' || *p > '?') return false;
  return true;
}

int Mac(char **argv) {
  char mac[9];
  const int32_t r = gen_mac(argv[0], argv[1], mac);
  if (r != 0) return Refusal(r, kEmptyText);
  std::printf("%s\n", mac);
  return 0;
}

int Check(char **argv) {
  std::string code = argv[2];  // chk_mac clears the first byte when it refuses
  const int32_t r = chk_mac(argv[0], argv[1], code.data());
  // Negative is a refusal, 0 a match and anything above a mismatch, so refusals must be taken out
  // before the result is read as a verdict.
  if (r < 0) return Refusal(r, kEmptyText);
  std::puts(r == 0 ? "ok" : "mismatch");
  return r == 0 ? 0 : 1;
}

int Encrypt(char **argv) {
  char out[17];
  const int32_t r = encrypt(argv[0], argv[1], out);
  // A result of -1 still reports the key; for the others the first byte of TEXT tells an empty
  // text from one with bytes that cannot be enciphered.
  if (r != 0)
    return Refusal(r, argv[1][0] == 0 ? kEmptyText
                                      : "text has a byte 80..8F (hexadecimal) among its first 8 bytes, "
                                        "which has no cipher form");
  std::printf("%s\n", out);
  return 0;
}

int Decrypt(char **argv) {
  char out[9];
  const int32_t r = decrypt(argv[0], argv[1], out);
  if (r != 0) return Refusal(r, "ciphertext must be 16 characters of 0-9 : ; < = > ?");
  // The deciphered bytes go out unconverted, up to the first NUL.
  std::fwrite(out, 1, std::strlen(out), stdout);
  std::putchar('\n');
  return 0;
}

int RowCode(char **argv) {
  std::string code;
  if (medsettle::MakeRowCode(argv[0], argv[1], code) != 0) return Refused(kBadKey);
  std::printf("%s\n", code.c_str());
  return 0;
}

int Des(char **argv) {
  // DESEncrypt's outcome is not looked at below, so malformed operands have to be stopped here.
  // The key may use the whole nibble alphabet, not just decimal digits.
  if (!IsNibbleText(argv[0])) return Refused("DES key must be 16 characters of 0-9 : ; < = > ?");
  if (!IsNibbleText(argv[1])) return Refused("block must be 16 characters of 0-9 : ; < = > ?");
  char out[17];
  DESEncrypt(argv[0], argv[1], out);
  std::printf("%s\n", out);
  return 0;
}

struct Command {
  const char *name;
  int args;
  int (*run)(char **);
};

// The count must cover the highest argv entry the function reads, because the functions do not
// check it themselves: Check reads argv[0] to argv[2], hence 3.
const Command kCommands[] = {
    {"mac", 2, Mac},         {"check", 3, Check},     {"encrypt", 2, Encrypt},
    {"decrypt", 2, Decrypt}, {"rowcode", 2, RowCode}, {"des", 2, Des},
};

}  // namespace

int CmdSeal(int argc, char **argv) {
  if (argc < 1) return Usage("a command is required");
  if (!std::strcmp(argv[0], "--help") || !std::strcmp(argv[0], "-h") || !std::strcmp(argv[0], "help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (const Command &c : kCommands) {
    if (std::strcmp(argv[0], c.name) != 0) continue;
    // argc includes the command's name: "mac KEY TEXT" arrives as 3, and 3 - 1 matches the table's
    // 2.
    if (argc - 1 != c.args) {
      std::string problem = std::string(c.name) + " takes " + std::to_string(c.args) + " arguments";
      return Usage(problem.c_str());
    }
    return c.run(argv + 1);
  }
  std::string problem = std::string("unknown command '") + argv[0] + "'";
  return Usage(problem.c_str());
}

}  // namespace cli
