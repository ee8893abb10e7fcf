/*
 * Writes bound values into a statement's text by pairing its unquoted '?' markers with the
 * parameters from left to right.
 */
#include "statement_display.h"

#include "text.h"

namespace medsettle {
namespace {

std::string Literal(const Param &p) {
  switch (p.kind) {
    case Param::Kind::Integer:
      return Format("%d", p.integer);
    case Param::Kind::Double:
      // Fifteen digits keep 0.1 as "0.1"; seventeen would show its binary rounding.
      return Format("%.15g", p.number);
    case Param::Kind::Text:
      break;
  }
  std::string out = "'";
  for (char c : p.text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out.push_back('\'');
  return out;
}

}  // namespace

std::string StatementForDisplay(const std::string &sql, const Params &values) {
  std::string out;
  size_t next = 0;
  bool quoted = false;
  for (char c : sql) {
    if (c == '\'') quoted = !quoted;  // '' inside a literal toggles twice
    // Markers left over once the values run out stay as '?'.
    if (c == '?' && !quoted && next < values.size()) {
      out += Literal(values[next++]);
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace medsettle
