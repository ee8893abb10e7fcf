// Faults injected at the library's seams (src/frame/test_hook.h): a test arms one
// fault, runs an export and sees what the boundary made of it.
#pragma once

#include <string>

namespace testenv {

enum class Fault {
  kBadAlloc,     // std::bad_alloc
  kUnexpected,   // a std::runtime_error
  kForeign,      // an exception of no standard type
  kProgramming,  // medsettle::ProgrammingError
  kDatabase,     // medsettle::DbError, as a driver's refusal
};

// The `nth` passage (from 1) through `point` whose detail contains `match`
// throws `fault`, once. One fault is armed at a time.
void InjectFault(const std::string &point, Fault fault, int nth = 1, const std::string &match = "");
void ClearFaults();
// Whether the armed fault was thrown.
bool FaultThrown();

// The message each fault carries.
inline constexpr char kInjectedText[] = "injected fault";

// Disarms at the end of a scope, so that a failed test leaves no fault behind.
struct FaultScope {
  FaultScope(const std::string &point, Fault fault, int nth = 1, const std::string &match = "") {
    InjectFault(point, fault, nth, match);
  }
  ~FaultScope() { ClearFaults(); }
};

}  // namespace testenv
