// Injected reader faults, from MEDSETTLE_COMM_FAULTS (grammar in
// docs/emulator.md): a list of FUNCTION=ACTION[@N], comma separated.
#pragma once

#include <cstdint>

namespace comm {

struct Fault {
  enum Kind { kNone, kResult, kAbort, kKillAfterWrite } kind = kNone;
  int32_t result = 0;  // for kResult
};

// Counts one call of `function` and returns the fault that applies to it.
// The counters start again whenever the setting's text changes.
Fault NextFault(const char *function);

}  // namespace comm
