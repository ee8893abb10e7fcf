// Running a file of SQL statements (the schema and the demo data), for the
// set-up tools; the exports never run scripts.
#pragma once

#include <string>
#include <vector>

#include "odbc.h"

namespace medsettle {

// Statements separated by ';' outside quotes, with "--" comments dropped.
std::vector<std::string> SplitSqlScript(const std::string &script);
// Runs each statement in order; throws DbError naming the failed statement.
void RunSqlScript(Database &db, const std::string &script);

}  // namespace medsettle
