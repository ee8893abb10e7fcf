// The optional central record of card writes, tbl_jzicyt, that an insurer
// may add (medsettle db upgrade) so that any desk resolves another desk's
// open write. Its rows hold what the journal holds; ZT is the WriteState's
// letter ('A', 'W', 'Y', 'F'). Queries only: the library sends them through
// a connection of its own (intent_link.h), the command through its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/odbc.h"
#include "frame/recordset.h"
#include "writeback/intent.h"

namespace medsettle {

// Whether the database keeps the central record (the command's look; the
// library asks within connect_server's start-up read).
bool HasCentralRecord(Database &db);
// The newest open intent ('A' or 'W') of the visit and kind.
Query CentralOpenQuery(const std::string &bxh, const std::string &jzh, const std::string &jzbj,
                       const std::string &tybz);
std::optional<CardIntent> CentralIntentOf(CRecordsetEx &rs);
// Every open intent, oldest first, for `medsettle pending`.
std::vector<CardIntent> CentralOpenIntents(Database &db);
Query CentralInsert(const CardIntent &x);
// The open intent of x's visit and kind moves to `state` (by key, not by
// desk: a retry at another counter resolves it as well).
Query CentralStateChange(const CardIntent &x, WriteState state);

}  // namespace medsettle
