// Running a file of SQL statements (the schema and the demo data), for the
// set-up tools; the exports never run scripts.
#pragma once

#include <string>
#include <vector>

#include "odbc.h"

namespace medsettle {

// Statements separated by ';' outside quotes, with "--" comments dropped.
std::vector<std::string> SplitSqlScript(const std::string &script);
// A schema file's part: the insurer's schema ("") or the extension section
// named (the lines after "-- extension: NAME" up to the next such line).
std::string SqlScriptPart(const std::string &script, const std::string &extension);
inline constexpr char kCatalogueNames[] = "catalogue-names";
inline constexpr char kIntentTable[] = "intent-table";
// Runs each statement in order; throws DbError naming the failed statement.
void RunSqlScript(Database &db, const std::string &script);

}  // namespace medsettle
