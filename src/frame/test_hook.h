// Test facilities of the library.
//
// CrashPoint lets a test kill the process at a named step boundary, so that
// the state a crash leaves behind and the operator's retry can be checked.
// Without MEDSETTLE_CRASH_AT in the environment it does nothing.
//
// Seam marks the points where the tests' build injects a fault (an exception
// of any kind, a refused commit) to show how the boundary handles it. The
// shipped library links src/seam/none.cpp, whose Seam does nothing; the test
// and bench programs link tests/support/seam.cpp instead.
#pragma once

#include <string_view>

namespace medsettle {

// SIGKILLs the calling process when MEDSETTLE_CRASH_AT equals `name`; the
// variable is read at every call so a test may set it between calls.
void CrashPoint(const char *name);

// Points: "export" (an export's work begins; detail: its name), "statement"
// (before each statement runs; detail: its text), "commit" (before a commit
// that reports its failure).
void Seam(const char *point, std::string_view detail = {});

}  // namespace medsettle
