// The one boundary every export runs inside: no exception leaves the
// library, and here alone an export's outcome becomes the operator's
// messages and the caller's status.
//
// A failure in flight becomes:
//   LinkDown          what was lost and what to do, then the driver's text
//                     (stored), the connection opened again, -200
//   DbError           its text shown (not stored), then the statement the
//                     export named (ShownStatement), -200
//   ProgrammingError  "程序错误!" and its text, -200: a fault of the library
//   std::bad_alloc    "内存不足!", -200
//   anything else     "内部错误!" and what it says, -200
// after the messages of the work's outcomes that it took out of scope.
//
// After any of them the open transaction is rolled back (and the next
// begun) when the export's rule is kRollBack, else left as it is; the
// messages are shown after that, as every outcome's are after the work's
// own commit or roll-back: an open message box holds no lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/link.h"
#include "frame/outcome.h"
#include "frame/test_hook.h"

namespace medsettle {

enum class OnFailure { kKeep, kRollBack };
// kOwn: the export opens or closes the connection itself.
enum class Connection { kNeeded, kOwn };
// What a commit whose answer was lost leads to, once the database shows it
// landed: kAsked, what the work means (success after the export's last
// commit, else the export run again); kRunAgain, the export run again at
// once, also where nothing shows it: its journal and rows tell the new
// call what the lost one left done, as they tell the operator's retry.
enum class CommitLost { kAsked, kRunAgain };

struct ExportRule {
  std::string_view name;
  // What a database error or another failure in flight does to the open
  // transaction (docs/integration.md, "Transactions").
  OnFailure onFailure;
  // kNeeded: refused (-1, "数据库未连接!…" stored) while no connection is
  // open, and a connection found dead is opened again first.
  Connection connection;
  CommitLost commitLost = CommitLost::kAsked;
};

inline constexpr ExportRule kExportRules[] = {
    {"connect_server", OnFailure::kKeep, Connection::kOwn},
    {"disconnect_server", OnFailure::kKeep, Connection::kOwn},
    {"commit_hos", OnFailure::kKeep, Connection::kNeeded},
    {"ic_read", OnFailure::kKeep, Connection::kNeeded},
    // Keeps the caller's pending work; its own rows go together or not at
    // all (writeback/exchange.h).
    {"ic_write", OnFailure::kKeep, Connection::kNeeded, CommitLost::kRunAgain},
    {"in_jzxx", OnFailure::kKeep, Connection::kNeeded},
    {"in_jzmx", OnFailure::kKeep, Connection::kNeeded},
    {"get_ypzfbl", OnFailure::kKeep, Connection::kNeeded},
    {"get_zlzfbl", OnFailure::kKeep, Connection::kNeeded},
    {"mz_compute", OnFailure::kRollBack, Connection::kNeeded},
    {"zy_compute", OnFailure::kRollBack, Connection::kNeeded},
    {"mz_ty", OnFailure::kRollBack, Connection::kNeeded, CommitLost::kRunAgain},
};

// The rule of an export by its name; a name not in the table does not
// compile.
consteval const ExportRule &Export(std::string_view name) {
  for (const ExportRule &rule : kExportRules)
    if (rule.name == name) return rule;
  throw "not an export of the library";
}

// Shows the outcome's messages in order (a stored one goes into lastMessage
// first) and returns its status.
int32_t Deliver(Outcome outcome) noexcept;

// The failure in flight as its outcome (-200), the transaction rolled back
// by the rule; call only inside a catch.
Outcome FailedAtBoundary(const ExportRule &rule) noexcept;
// The start of an export's work: forgets any earlier failed statement and
// unshown messages, and opens a connection found dead again (LinkDown when
// it cannot).
LinkMark EnterBoundary(const ExportRule &rule);
// After a LinkDown: whether the export may run again from its start on the
// new connection (see ReconnectForRerun), or is done (a commit whose answer
// was lost landed: see CommitLost), or fails.
enum class AfterLoss { kFail, kRunAgain, kDone };
AfterLoss AfterLinkLoss(const ExportRule &rule, const LinkMark &mark, const LinkDown &e);
// The refusal of an export that needs the connection while none is open.
Outcome NotConnected();
bool Connected();

// Runs `work` (an export's body, returning its Outcome) inside the
// boundary and delivers what came of it. A connection lost under an export
// that had done nothing yet (a restart between two exports) is opened again
// and the export runs once more; so is one lost while the answer to its
// commit was on its way, by what the database shows of that commit.
template <typename F>
int32_t Guarded(const ExportRule &rule, F &&work) noexcept {
  auto attempt = [&]() -> Outcome {
    if (rule.connection == Connection::kNeeded && !Connected()) return NotConnected();
    return work();
  };
  Outcome outcome;
  try {
    const LinkMark mark = EnterBoundary(rule);
    try {
      outcome = attempt();
    } catch (const LinkDown &e) {
      const AfterLoss next = AfterLinkLoss(rule, mark, e);
      if (next == AfterLoss::kFail) throw;
      outcome = next == AfterLoss::kDone ? Outcome(Status::kOk) : attempt();
    }
    // What an exception took from a run that is repeated, then the run's.
    Outcome unwound = TakeUnwoundMessages(Status::kOk);
    unwound.Then(std::move(outcome));
    outcome = std::move(unwound);
  } catch (...) {
    outcome = FailedAtBoundary(rule);
  }
  return Deliver(std::move(outcome));
}

}  // namespace medsettle
