#include "messages.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "context.h"
#include "text.h"

namespace medsettle {
namespace {

constexpr char kCaption[] = "medsettle";

bool IsAscii(const char *codeset) {
  return !strcasecmp(codeset, "ANSI_X3.4-1968") || !strcasecmp(codeset, "ASCII") ||
         !strcasecmp(codeset, "US-ASCII");
}

bool IsCp936(const char *codeset) {
  return !strcasecmp(codeset, "GBK") || !strcasecmp(codeset, "CP936") || !strcasecmp(codeset, "GB18030");
}

// The encoding standard error is read in. A C program that never called
// setlocale stays in the "C" locale (ASCII) whatever LANG says: then the
// environment's locale is asked, and UTF-8 taken when that is ASCII too
// (ASCII cannot show the text at all).
std::string ErrorStreamCodeset() {
  const char *own = nl_langinfo(CODESET);
  if (own && *own && !IsAscii(own)) return own;
  std::string codeset;
  if (locale_t env = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    const char *c = nl_langinfo_l(CODESET, env);
    if (c && *c && !IsAscii(c)) codeset = c;
    freelocale(env);
  }
  return codeset.empty() ? "UTF-8" : codeset;
}

void DefaultHandler(const std::string &text) {
  const std::string codeset = ErrorStreamCodeset();
  const std::string shown = IsCp936(codeset.c_str()) ? text : Cp936To(text, codeset.c_str());
  std::fprintf(stderr, "%s: %s\n", kCaption, shown.c_str());
  std::fflush(stderr);
}

}  // namespace

void ShowMessage(const std::string &text) {
  SettleContext &ctx = Context();
  if (ctx.messageHandler)
    ctx.messageHandler(text.c_str(), kCaption, ctx.messageUser);
  else
    DefaultHandler(text);
}

void ShowStoredMessage(const std::string &text) {
  Context().lastMessage = text;
  ShowMessage(Context().lastMessage);
}

}  // namespace medsettle
