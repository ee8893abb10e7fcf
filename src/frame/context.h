// SettleContext: the one process-wide record of the library. It outlives
// every call; nothing else does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db_fault.h"
#include "medsettle.h"
#include "odbc.h"
#include "outcome.h"
#include "rowcode.h"

namespace medsettle {

// The link's state within one export (link.cpp): which export runs, and
// whether it already tried to reconnect (a failed try is not repeated within
// one call: its bound is the operator's wait), with what outcome.
struct LinkState {
  const char *exportName = "";
  // The caller had uncommitted writes when the export began: lost writes
  // are then the caller's to enter again, else the export's own.
  bool callerPending = false;
  // The commit under way ends the export's work: once it landed, the
  // export has done what it returns success for.
  bool endingCommit = false;
  bool tried = false;
  bool reconnected = false;
  std::string reconnectError;
  // Why the last try was refused (connections full, a login no longer valid).
  DbFaultKind refusal = DbFaultKind::kOther;
};

struct SettleContext {
  Database database;
  int32_t dac = 0;
  int32_t load = 0;
  int32_t com = 0;
  std::string deskey;
  // The row codes found right under deskey (rowcode.h).
  CheckedRowCodes checkedCodes;
  std::string serverip;
  double poolCeiling = 0;
  std::string workYear;
  std::string cardBxh;
  std::string lastMessage;
  // The insurer keeps the optional central record of card writes
  // (tbl_jzicyt), as connect_server found; the library reaches it through a
  // connection of its own, opened at its first use, so that recording an
  // intent commits nothing of the caller's work.
  bool intentTable = false;
  Database intentLink;
  // [database1] linktimeout: seconds of silence after which the link to the
  // database counts as down.
  int32_t linkSeconds = 20;
  LinkState link;
  // Reader calls that may change a card or the card-data server's state
  // (Down, EraseInfo, Purchase, Mod) since the library was loaded.
  uint64_t readerChanges = 0;
  // Visits the caller had pending when the connection was lost and has not
  // registered again; commit_hos reports them.
  std::vector<std::string> lostVisits;
  // medsettle_status_text's last answer for a status without a fixed text.
  std::string statusText;
  // What the scope of a failed statement handed over to the export's
  // boundary (ShownStatement).
  struct HandedStatement {
    bool handed = false;
    std::string fallback, sent, standsFor;
  };
  HandedStatement shownStatement;
  // The messages of outcomes an exception took out of scope, for the
  // boundary to show before the exception's own (outcome.h).
  std::vector<Message> unwoundMessages;

  // Hooks the caller installs in place of the desktop's message box and the
  // driver's login dialog.
  medsettle_message_fn messageHandler = nullptr;
  void *messageUser = nullptr;
  medsettle_login_fn loginHandler = nullptr;
  void *loginUser = nullptr;
};

// Created on first use, destroyed when the library is unloaded (which
// releases the connection without committing).
SettleContext &Context();

}  // namespace medsettle
