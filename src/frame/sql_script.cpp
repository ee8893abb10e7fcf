/*
 * Cuts a script into statements in one pass over its bytes and runs them in order. The first
 * failure ends the run, and nothing here undoes the statements before it.
 */
#include "sql_script.h"

#include "recordset.h"

namespace medsettle {

std::vector<std::string> SplitSqlScript(const std::string &script) {
  std::vector<std::string> out;
  std::string current;
  char quote = 0;
  for (size_t i = 0; i < script.size(); ++i) {
    char c = script[i];
    if (quote) {
      current.push_back(c);
      // A doubled quote closes and at once reopens the literal, so the ';' in 'it''s; x' does not
      // split.
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      while (i < script.size() && script[i] != '\n') ++i;
      // Stands in for the comment's own line end, keeping the words around it apart.
      current.push_back('\n');
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    if (c == ';') {
      if (current.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(current);
      current.clear();
      continue;
    }
    current.push_back(c);
  }
  // The last statement needs no ';'.
  if (current.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(current);
  return out;
}

void RunSqlScript(Database &db, const std::string &script) {
  for (const std::string &statement : SplitSqlScript(script)) {
    try {
      ExecuteStatement(db, statement);
    } catch (const DbError &e) {
      throw DbError(e.returnCode(), e.message() + "\nin: " + statement, e.state(), e.nativeError());
    }
  }
}

}  // namespace medsettle
