#include "boundary.h"

#include <exception>
#include <new>
#include <string>

#include "frame/context.h"
#include "frame/errors.h"
#include "frame/messages.h"
#include "frame/shown_statement.h"
#include "frame/text.h"
#include "frame/transaction.h"

namespace medsettle {
namespace {

// A message that cannot be built (no memory left) is given up: the status
// still reaches the caller.
template <typename F>
void Add(Outcome &outcome, bool stored, F text) noexcept {
  try {
    outcome.Also(stored ? Outcome::Stored(Status::kOk, text()) : Outcome::Shown(Status::kOk, text()));
  } catch (...) {
  }
}

}  // namespace

int32_t Deliver(Outcome outcome) noexcept {
  for (Message &m : outcome.TakeMessages()) {
    try {
      if (m.stored)
        ShowStoredMessage(m.text);
      else
        ShowMessage(m.text);
    } catch (...) {
      // No memory to store or show it: the status still reaches the caller.
    }
  }
  return outcome.status();
}

LinkMark EnterBoundary(const ExportRule &rule) {
  ForgetShownStatement();
  ForgetUnwoundMessages();
  // The table's names are literals: zero-terminated, never freed.
  const char *name = rule.name.data();
  Seam("export", name);
  if (rule.connection == Connection::kOwn) return LinkMark{};
  return ReviveLink(name);
}

namespace {

// The commit may have landed: never told lost when it did, never taken as
// done when it did not, never run again over the caller's work lost with it.
AfterLoss AfterLostCommit(const ExportRule &rule, const LinkMark &mark) {
  const LostCommit landed = WhetherCommitLanded();
  if (landed == LostCommit::kNotLanded) return AfterLoss::kFail;
  if (rule.commitLost == CommitLost::kRunAgain) {
    if (landed != LostCommit::kLanded && mark.callerPending) return AfterLoss::kFail;
    return ReconnectForSameCall(mark) ? AfterLoss::kRunAgain : AfterLoss::kFail;
  }
  if (landed != LostCommit::kLanded) return AfterLoss::kFail;
  return Context().link.endingCommit ? AfterLoss::kDone : AfterLoss::kRunAgain;
}

}  // namespace

AfterLoss AfterLinkLoss(const ExportRule &rule, const LinkMark &mark, const LinkDown &e) {
  const AfterLoss next = e.commitInDoubt ? AfterLostCommit(rule, mark)
                         : ReconnectForRerun(mark) ? AfterLoss::kRunAgain
                                                   : AfterLoss::kFail;
  if (next != AfterLoss::kFail) ForgetShownStatement();
  return next;
}

bool Connected() { return Context().database.IsOpen(); }

Outcome NotConnected() {
  return Outcome::Stored(Status::kRefused, MEDSETTLE_CP936("数据库未连接!请先调用connect_server"));
}

Outcome FailedAtBoundary(const ExportRule &rule) noexcept {
  Outcome outcome = TakeUnwoundMessages(Status::kDatabase);
  try {
    throw;
  } catch (const ProgrammingError &e) {
    Add(outcome, false, [&] { return MEDSETTLE_CP936("程序错误!") + e.message(); });
  } catch (const LinkDown &e) {
    const std::string told = ReportLinkLoss(e);
    if (!told.empty()) Add(outcome, true, [&] { return told; });
    const std::string statement = TakeShownStatement(e);
    if (!statement.empty()) Add(outcome, false, [&] { return statement; });
  } catch (const DbError &e) {
    Add(outcome, false, [&] { return e.message(); });
    const std::string statement = TakeShownStatement(e);
    if (!statement.empty()) Add(outcome, false, [&] { return statement; });
  } catch (const std::bad_alloc &) {
    Add(outcome, false, [] { return MEDSETTLE_CP936("内存不足!"); });
  } catch (const std::exception &e) {
    Add(outcome, false, [&] { return MEDSETTLE_CP936("内部错误!") + e.what(); });
  } catch (...) {
    Add(outcome, false, [] { return MEDSETTLE_CP936("内部错误!"); });
  }
  if (rule.onFailure == OnFailure::kRollBack) RollBackWork(Context().database);
  return outcome;
}

}  // namespace medsettle
