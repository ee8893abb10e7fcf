// What the library does not show at the counter (the operator sees only the
// described messages) and the command tells the integrator: start-up
// parameter tables without rows and card writes left unfinished.
#pragma once

#include <string>
#include <vector>

#include "frame/odbc.h"

namespace medsettle::admin {

struct CounterState {
  std::vector<std::string> emptyStartupTables;  // of tbl_qfbzcs, tbl_ndcs: connect_server refuses (-1)
  long openWrites = 0;  // this counter's journal, or the central record where it holds more
};

// A table that is not there counts as neither. Throws nothing of the
// database's.
CounterState ReadCounterState(Database &db, const std::string &counterDir);

// The start-up table connect_server's box (CP936) says is empty, or nullptr
// when it is none of those refusals.
const char *StartupTableRefused(const std::string &box);

}  // namespace medsettle::admin
