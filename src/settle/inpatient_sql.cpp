/*
 * Writes bound values into a statement's text in one left-to-right pass, taking them in order;
 * inserted text is not scanned again, so a '?' inside a value stays.
 */
#include "inpatient_sql.h"

#include "frame/text.h"

namespace medsettle {

namespace {

std::string Literal(const Param &p) {
  switch (p.kind) {
    case Param::Kind::Integer:
      return Format("%d", p.integer);
    case Param::Kind::Double:
      return Format("%.15g", p.number);
    case Param::Kind::Text:
      break;
  }
  std::string quoted = "'";
  for (char c : p.text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

std::string SqlWithValues(const std::string &sql, const Params &values) {
  std::string out;
  size_t next = 0;
  bool inLiteral = false;
  for (char c : sql) {
    // A doubled quote flips this twice, leaving the state right.
    if (c == '\'') inLiteral = !inLiteral;
    if (c == '?' && !inLiteral && next < values.size()) {
      out += Literal(values[next++]);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace medsettle
