#include "messages.h"

#include <langinfo.h>

#include <cstdio>
#include <cstring>

#include "context.h"
#include "text.h"

namespace medsettle {
namespace {

constexpr char kCaption[] = "medsettle";

void DefaultHandler(const std::string &text) {
  const char *codeset = nl_langinfo(CODESET);
  std::string shown = text;
  if (codeset && *codeset && strcasecmp(codeset, "GBK") != 0 && strcasecmp(codeset, "CP936") != 0 &&
      strcasecmp(codeset, "GB18030") != 0)
    shown = Cp936To(text, codeset);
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
