#include "terminal.h"

#include <langinfo.h>
#include <strings.h>

#include "admin/frame.h"

namespace cli {
namespace {

bool IsCp936(const char *c) { return !strcasecmp(c, "GBK") || !strcasecmp(c, "CP936"); }

}  // namespace

const char *TerminalCodeset() {
  const char *c = nl_langinfo(CODESET);
  // ANSI_X3.4-1968 is the name glibc gives to ASCII.
  if (!c || !*c || !strcasecmp(c, "ANSI_X3.4-1968") || !strcasecmp(c, "ASCII") || !strcasecmp(c, "US-ASCII"))
    return "UTF-8";
  return c;
}

std::string ToTerminal(const std::string &cp936) {
  const char *c = TerminalCodeset();
  return IsCp936(c) ? cp936 : medsettle::Cp936To(cp936, c);
}

std::string FromTerminal(const std::string &text) {
  const char *c = TerminalCodeset();
  if (IsCp936(c)) return text;
  return medsettle::Utf8ToCp936(text);
}

std::string ShellWord(const std::string &word) {
  if (!word.empty() &&
      word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+,:@%-") ==
          std::string::npos)
    return word;
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace cli
