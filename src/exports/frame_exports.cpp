// Entry points of the connection exports and the extension interface.
#include "boundary.h"
#include "frame/connection.h"
#include "frame/context.h"
#include "frame/status.h"
#include "medsettle.h"
#include "writeback/exchange.h"

using namespace medsettle;

extern "C" {

MEDSETTLE_API int32_t connect_server(void) {
  return Guarded(Export("connect_server"), [] {
    // After a crash the operator learns first of the card write left open.
    return ConnectServer(ReportOpenIntents);
  });
}
MEDSETTLE_API int32_t commit_hos(int32_t flag) {
  // Any other flag: nothing happens, not even the check of the connection.
  if (flag != 0 && flag != 1) return +Status::kRefused;
  return Guarded(Export("commit_hos"), [flag] { return CommitHos(flag == 1); });
}
// Always 1, as described; a failure inside is only shown.
MEDSETTLE_API int32_t disconnect_server(void) {
  Guarded(Export("disconnect_server"), DisconnectServer);
  return +Status::kOk;
}

MEDSETTLE_API void medsettle_set_message_handler(medsettle_message_fn fn, void *user) {
  Context().messageHandler = fn;
  Context().messageUser = fn ? user : nullptr;
}

MEDSETTLE_API void medsettle_set_login_handler(medsettle_login_fn fn, void *user) {
  Context().loginHandler = fn;
  Context().loginUser = fn ? user : nullptr;
}

MEDSETTLE_API const char *medsettle_last_message(void) { return Context().lastMessage.c_str(); }

MEDSETTLE_API const char *medsettle_version(void) { return MEDSETTLE_VERSION; }

}  // extern "C"
