// A test facility: lets a test kill the process at a named step boundary, so
// that the state a crash leaves behind and the operator's retry can be
// checked. Without MEDSETTLE_CRASH_AT in the environment it does nothing.
#pragma once

namespace medsettle {

// SIGKILLs the calling process when MEDSETTLE_CRASH_AT equals `name`; the
// variable is read at every call so a test may set it between calls.
void CrashPoint(const char *name);

}  // namespace medsettle
