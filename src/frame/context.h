// SettleContext: the one process-wide record of the library. It outlives
// every call; nothing else does.
#pragma once

#include <cstdint>
#include <string>

#include "medsettle.h"
#include "odbc.h"

namespace medsettle {

struct SettleContext {
  Database database;
  int32_t dac = 0;
  int32_t load = 0;
  int32_t com = 0;
  std::string deskey;
  std::string serverip;
  double poolCeiling = 0;
  std::string workYear;
  std::string cardBxh;
  std::string lastMessage;
  // medsettle_status_text's last answer for a status without a fixed text.
  std::string statusText;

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
