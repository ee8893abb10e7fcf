// Connection, configuration and transactions: the work behind
// connect_server, commit_hos and disconnect_server.
#pragma once

#include <cstdint>
#include <string>

#include "connection_string.h"

namespace medsettle {

inline constexpr int kTimeoutSeconds = 15;

// startupReads runs after the parameter reads, still outside any
// transaction, when both succeeded: a read of the caller's kind (the open
// card writes) costs one round trip and leaves no snapshot behind.
int32_t ConnectServer(void (*startupReads)() = nullptr);
int32_t CommitHos(int32_t flag);
int32_t DisconnectServer();

// For the other exports: true when the connection is open; otherwise shows
// that it is not (stored in lastMessage) and the export returns -1.
bool RequireConnection();

// Roll back and begin the next transaction, as commit_hos(0) does; a
// refusal of the driver is passed over. The exports' own commits
// and roll-backs are in transaction.h.
void RollbackAndBegin();

}  // namespace medsettle
