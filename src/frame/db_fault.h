// What a database error means, read once from its SQLSTATE, native code and
// text: the one place that knows how the drivers and servers word their
// failures. Everything that acts on a kind of failure asks here.
#pragma once

#include "odbc.h"

namespace medsettle {

enum class DbFaultKind {
  kLostLink,      // the connection is gone, or can no longer write (a standby)
  kTimeOut,       // a silent link, a login or a statement past its bound
  kCapacity,      // the connection limits of the server or of a pooler
  kLoginRefused,  // the login itself (a password, an authentication method)
  kConstraint,    // a row refused by a key or a check
  kOther,
};

// Why the connection has to be opened again; kNone when it stands.
enum class LinkLoss {
  kNone,
  kClosed,     // a restart, fail-over, reset or close on the way
  kSilent,     // no answer within the link's bound (TCP user time-out, keepalives)
  kIdleEnded,  // the server ended a session left idle too long
  kStandby,    // the server is a read-only standby now: every write is refused
  kPoolWait,   // a pooler ended it after a wait for a server connection
};

struct DbFault {
  DbFaultKind kind = DbFaultKind::kOther;
  LinkLoss loss = LinkLoss::kNone;
  bool linkLost() const { return loss != LinkLoss::kNone; }
};

DbFault ClassifyDbError(const DbError &e);
inline bool IsKind(const DbError &e, DbFaultKind kind) { return ClassifyDbError(e).kind == kind; }

// What a failure to open or first query a data source says of its set-up,
// as the driver manager, the drivers and PgBouncer word it.
enum class SetUpFault {
  kNone,
  kDriverNotLoaded,  // the driver's library cannot be loaded
  kNoDataSource,     // the driver manager knows no such data source (or its driver)
  kPoolerOptions,    // PgBouncer refuses the start-up packet's options
  kNoSuchTable,      // a table the query names is not in the database
  kSqliteOpen,       // the SQLite driver's own refusal (its file)
};
SetUpFault SetUpFaultOf(const DbError &e);

}  // namespace medsettle
