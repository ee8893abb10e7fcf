#include "crash_point.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "frame/test_hook.h"

namespace testenv {
namespace {

CrashHook hook = nullptr;
void *hookUser = nullptr;

}  // namespace

void SetCrashHook(CrashHook fn, void *user) {
  hook = fn;
  hookUser = user;
}

}  // namespace testenv

namespace medsettle {

void CrashPoint(const char *name) {
  if (testenv::hook) testenv::hook(name, testenv::hookUser);
  const char *at = std::getenv("MEDSETTLE_CRASH_AT");
  if (at == nullptr || std::strcmp(at, name) != 0) return;
  // SIGKILL, not abort: nothing may run after the "crash", no handler, no
  // flush, no destructor, as when the power goes or the operator kills it.
  kill(getpid(), SIGKILL);
  pause();
}

}  // namespace medsettle
