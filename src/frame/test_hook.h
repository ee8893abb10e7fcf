// Test facilities of the library.
//
// CrashPoint lets a test kill the process at a named step boundary, so that
// the state a crash leaves behind and the operator's retry can be checked.
// Only the tests' build has one that does anything (tests/support/
// crash_point.cpp, MEDSETTLE_CRASH_AT): in the shipped library it is
// src/seam/none.cpp's, so no setting of the hospital program's environment
// can kill it.
//
// Seam marks the points where the tests' build injects a fault (an exception
// of any kind, a refused commit) to show how the boundary handles it. The
// shipped library links src/seam/none.cpp, whose Seam does nothing; the test
// and bench programs link tests/support/seam.cpp instead.
#pragma once

#include <string_view>

namespace medsettle {

// Names a step boundary of a card write ("ic_write:written").
void CrashPoint(const char *name);

// Points: "export" (an export's work begins; detail: its name), "statement"
// (before each statement runs; detail: its text), "sent" (the text handed
// to the driver on the library's connection, a batch as one), "commit" (before a commit
// that reports its failure).
void Seam(const char *point, std::string_view detail = {});

}  // namespace medsettle
