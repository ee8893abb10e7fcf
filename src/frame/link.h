// The link to the database as the exports meet it. A connection found dead
// is opened again with its own settings; whatever the caller had pending in
// it is told lost, in the operator's words, and never committed or passed
// over as done.
#pragma once

#include <cstdint>
#include <string>

#include "odbc.h"

namespace medsettle {

// What had happened when an export's work began, so that the boundary can
// tell whether running it again after a reconnection repeats anything.
struct LinkMark {
  uint64_t writes = 0, commits = 0, readerChanges = 0;
  bool callerPending = false;
  std::string cardBxh;  // the person whose card was read last
};

// At the start of an export: a connection the driver knows to be dead is
// opened again (LinkDown when it cannot be); then the mark.
LinkMark ReviveLink(const char *exportName);

// After a LinkDown in the export that began at `mark`: true when the export
// wrote, committed and changed nothing, nothing of the caller's was
// pending, and the connection is open again, so that it may run again.
bool ReconnectForRerun(const LinkMark &mark);

// After a LinkDown: the pending work dropped, the connection opened again
// where it can be, and the boundary's message for it (stored): what
// happened, what of the caller's work was lost, what to do, then the
// driver's text; "" when there was no memory to say it.
std::string ReportLinkLoss(const LinkDown &e) noexcept;

// in_jzxx (registered) and in_jzmx: the note that the visit has rows in
// the open transaction. Made before the statements (all it allocates) and
// taken once they succeeded, which cannot fail: a row left pending is never
// one the library does not know of. A registration answers an earlier loss
// of the visit.
class PendingVisitNote {
 public:
  PendingVisitNote(std::string jzh, bool registered);
  void Take() noexcept;

 private:
  std::string jzh_;
  bool registered_;
};

// After a LinkDown from a commit whose answer was lost: whether the
// commit landed, asked on the connection opened again. kLanded when every
// visit the transaction registered is there (its pending work is then
// committed, nothing lost); kNotLanded when none is (the pending work is
// kept for ReportLinkLoss to tell); kUnknown when it registered none or
// the database cannot be asked.
enum class LostCommit { kUnknown, kNotLanded, kLanded };
LostCommit WhetherCommitLanded();
// The connection opened again with nothing of the lost one pending, and the
// card read last as it was when the export began (a card write forgets it
// until its read-back): for an export that runs again at once and tells
// from its own records what the lost connection left done.
bool ReconnectForSameCall(const LinkMark &mark);

// commit_hos: the visits lost since the caller's last commit_hos, joined by
// ','; forgotten once taken.
std::string TakeLostVisits();
// The caller's own roll-back: what was pending or lost is discarded as asked.
void ForgetLostWork();

}  // namespace medsettle
