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
  kRefused,      // the server itself refuses: a statement naming kRefusedTable runs on
                 // the library's connection in its place, and its error goes on
};

// The table a kRefused fault's statement names; no schema has it.
inline constexpr char kRefusedTable[] = "injected_refusal";

// The `nth` passage (from 1) through `point` whose detail contains `match`
// throws `fault`, once. One fault is armed at a time.
void InjectFault(const std::string &point, Fault fault, int nth = 1, const std::string &match = "");
void ClearFaults();
// Whether the armed fault was thrown.
bool FaultThrown();

// The message each fault carries.
inline constexpr char kInjectedText[] = "injected fault";

// Allocation faults (seam_alloc.cpp, in the programs that link it): the
// `nth` operator new from now fails (std::bad_alloc, or null for the
// nothrow forms), once. The reader's own allocations are not counted, nor
// those made while an AllocationPause lives (a test's own bookkeeping in
// the middle of an export, such as a message handler's).
void FailAllocation(long nth);
void ClearAllocationFault();
bool AllocationFailed();
struct AllocationPause {
  AllocationPause();
  ~AllocationPause();
  AllocationPause(const AllocationPause &) = delete;
  AllocationPause &operator=(const AllocationPause &) = delete;
};
bool AllocationPaused();

// I/O faults (seam_io.cpp, likewise), once, at the `nth` call from now:
enum class IoFault {
  kNone,
  kServerSend,     // a send to the test's PostgreSQL server (or PgBouncer):
  kServerReceive,  // or a receive that finds data: the link is cut there
  kFileWrite,      // a write to a file whose path contains `name` fails with `error`
};
void FailIo(IoFault fault, long nth, const std::string &name = "", int error = 0);
void ClearIoFaults();
bool IoFaultFired();

// Disarms at the end of a scope, so that a failed test leaves no fault behind.
struct FaultScope {
  FaultScope(const std::string &point, Fault fault, int nth = 1, const std::string &match = "") {
    InjectFault(point, fault, nth, match);
  }
  ~FaultScope() { ClearFaults(); }
};

}  // namespace testenv
