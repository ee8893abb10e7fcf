// Connection, configuration and transactions: the work behind
// connect_server, commit_hos and disconnect_server.
#pragma once

#include <cstdint>
#include <string>

#include "connection_string.h"
#include "outcome.h"

namespace medsettle {

// startupReads runs after the parameter reads, still outside any
// transaction, when both succeeded: a read of the caller's kind (the open
// card writes) costs one round trip and leaves no snapshot behind.
// 1 connected; -400 hospital.ini missing, unreadable or without a usable
// DSN, or a port list the driver would cut; -1 the login cancelled, or a
// start-up row missing (connected); -200 the driver refused the connection
// or a start-up query, or a SQLite file this account cannot write.
// The counter's directory (the current one; "." where it cannot be told):
// hospital.ini's, and the desk of the card-write journal.
std::string CurrentDirectory();

Outcome ConnectServer(Outcome (*startupReads)() = nullptr);
// Commits (true) or rolls back, and begins the next transaction. 1; -200
// the commit refused (rolled back) or a visit of this unit lost earlier.
Outcome CommitHos(bool commit);
Outcome DisconnectServer();

// Roll back and begin the next transaction, as commit_hos(0) does; a
// refusal of the driver is passed over. The exports' own commits
// and roll-backs are in transaction.h.
void RollbackAndBegin();

}  // namespace medsettle
