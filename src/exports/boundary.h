// The one boundary every export runs inside: no exception leaves the
// library, and each kind of failure becomes a status and a message here and
// nowhere else.
//
//   LinkDown          what was lost and what to do, then the driver's text
//                     (stored), the connection opened again, -200
//   DbError           its text shown (not stored), then the statement the
//                     export named (ShownStatement), -200
//   ProgrammingError  "程序错误!" and its text, -200: a fault of the library
//   std::bad_alloc    "内存不足!", -200
//   anything else     "内部错误!" and what it says, -200
//
// After any of them the open transaction is rolled back (and the next
// begun) when the export's rule is kRollBack, else left as it is; the rule
// of each export is in docs/integration.md.
#pragma once

#include <cstdint>

#include "frame/link.h"
#include "frame/test_hook.h"

namespace medsettle {

enum class OnFailure { kKeep, kRollBack };

// Shows the failure in flight and returns -200; call only inside a catch.
int32_t FailedAtBoundary(OnFailure rule) noexcept;
// The start of an export's work: forgets any earlier failed statement and
// opens a connection found dead again (LinkDown when it cannot).
LinkMark EnterBoundary(const char *exportName);
// After a LinkDown: true when the export may run again from its start on
// the new connection (see ReconnectForRerun).
bool RerunAfterLinkLoss(const LinkMark &mark);

// Runs `work` (an export's body, returning its status) inside the boundary.
// A connection lost under an export that had done nothing yet (a restart
// between two exports) is opened again and the export runs once more.
template <typename F>
int32_t Guarded(const char *exportName, OnFailure rule, F &&work) noexcept {
  try {
    const LinkMark mark = EnterBoundary(exportName);
    try {
      return work();
    } catch (const LinkDown &) {
      if (!RerunAfterLinkLoss(mark)) throw;
    }
    return work();
  } catch (...) {
    return FailedAtBoundary(rule);
  }
}

}  // namespace medsettle
