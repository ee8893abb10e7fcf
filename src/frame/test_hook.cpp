#include "test_hook.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace medsettle {

void CrashPoint(const char *name) {
  const char *at = std::getenv("MEDSETTLE_CRASH_AT");
  if (at == nullptr || std::strcmp(at, name) != 0) return;
  // SIGKILL, not abort: nothing may run after the "crash", no handler, no
  // flush, no destructor, as when the power goes or the operator kills it.
  kill(getpid(), SIGKILL);
  pause();
}

}  // namespace medsettle
