#include "db_fault.h"

#include <string>
#include <string_view>

#include "text.h"

namespace medsettle {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool HasAny(const std::string &lower, std::initializer_list<const char *> words) {
  for (const char *w : words)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

// SQL Server's native numbers, for drivers that give them with a generic
// SQLSTATE: the database is read-only (an availability group's secondary),
// a duplicate key, a foreign-key or check refusal.
constexpr SQLINTEGER kMssqlReadOnly = 3906, kMssqlDuplicate = 2627, kMssqlDuplicateIndex = 2601,
                     kMssqlReference = 547;

}  // namespace

DbFault ClassifyDbError(const DbError &e) {
  const std::string &state = e.state();
  const std::string m = ToLowerAscii(e.message());
  // Class 08 and PostgreSQL's ends of the server (shutdown, crash, a
  // restart of the cluster): the connection went with them.
  const bool gone = StartsWith(state, "08") || state == "57P01" || state == "57P02" || state == "57P03";
  DbFault f;

  // The server ended a session left idle (in a transaction or not).
  if (state == "25P03" || state == "57P05") return {DbFaultKind::kLostLink, LinkLoss::kIdleEnded};
  // A read-only server: a standby after a fail-over or fail-back. The
  // connection still stands, but no visit can be written on it.
  if (state == "25006" || m.find("read-only transaction") != std::string::npos ||
      (e.nativeError() == kMssqlReadOnly && m.find("read-only") != std::string::npos))
    return {DbFaultKind::kLostLink, LinkLoss::kStandby};

  if (state == "53300" || HasAny(m, {"too many clients", "too many connections", "remaining connection slots",
                                     "no more connections allowed", "query_wait_timeout"}))
    f.kind = DbFaultKind::kCapacity;
  // The driver manager's own states (IM...) are never the operator's to fix
  // by typing a password. Before the time-outs: libpq joins the failures of
  // every server it tried, and a refused login on one is refused on all.
  else if (StartsWith(state, "28") ||
           (!StartsWith(state, "IM") && HasAny(m, {"password", "authentication", "login failed"})))
    f.kind = DbFaultKind::kLoginRefused;
  else if (state == "57014" || state == "HYT00" || state == "HYT01" ||
           HasAny(m, {"timed out", "timeout expired", "database is locked"}))
    f.kind = DbFaultKind::kTimeOut;
  else if (StartsWith(state, "23") || HasAny(m, {"constraint failed"}) || e.nativeError() == kMssqlDuplicate ||
           e.nativeError() == kMssqlDuplicateIndex || e.nativeError() == kMssqlReference)
    f.kind = DbFaultKind::kConstraint;
  else if (gone)
    f.kind = DbFaultKind::kLostLink;

  if (gone)
    f.loss = f.kind == DbFaultKind::kCapacity  ? LinkLoss::kPoolWait
             : f.kind == DbFaultKind::kTimeOut ? LinkLoss::kSilent
                                               : LinkLoss::kClosed;
  return f;
}

SetUpFault SetUpFaultOf(const DbError &e) {
  const std::string &state = e.state();
  const std::string m = ToLowerAscii(e.message());
  if (state == "IM003" || HasAny(m, {"can't open lib"})) return SetUpFault::kDriverNotLoaded;
  if (state == "IM002" || HasAny(m, {"data source name not found"})) return SetUpFault::kNoDataSource;
  if (HasAny(m, {"unsupported startup parameter"})) return SetUpFault::kPoolerOptions;
  if (state == "42S02" || state == "42P01" || HasAny(m, {"no such table", "does not exist"}))
    return SetUpFault::kNoSuchTable;
  if (HasAny(m, {"sqlite"})) return SetUpFault::kSqliteOpen;
  return SetUpFault::kNone;
}

}  // namespace medsettle
