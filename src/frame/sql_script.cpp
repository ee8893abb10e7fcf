/*
 * Splits a script into statements and runs them in order, and extracts one section of a schema
 * file. RunSqlScript stops at the first failure, when the statements before it have already been
 * executed.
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
      // A doubled quote closes the literal and reopens it at once, so the semicolon in 'a'';b'
      // does not split.
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      while (i < script.size() && script[i] != '\n') ++i;
      // The skip ends on the newline, which the loop then steps over; putting one back keeps the
      // words around the comment apart.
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
  // The last statement needs no closing semicolon.
  if (current.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(current);
  return out;
}

std::string SqlScriptPart(const std::string &script, const std::string &extension) {
  static constexpr char kMarker[] = "-- extension: ";
  std::string out, current;  // current: the section of the line
  size_t at = 0;
  while (at < script.size()) {
    size_t end = script.find('\n', at);
    end = end == std::string::npos ? script.size() : end + 1;
    const std::string line = script.substr(at, end - at);
    // Marker lines themselves go into no part.
    if (line.rfind(kMarker, 0) == 0) {
      current = line.substr(sizeof kMarker - 1);
      while (!current.empty() && (current.back() == '\n' || current.back() == '\r' || current.back() == ' '))
        current.pop_back();
    } else if (current == extension) {
      out += line;
    }
    at = end;
  }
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
