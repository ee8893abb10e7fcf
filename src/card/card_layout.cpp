/*
 * Loads where each card field starts and how long it is; ReadCardLayout runs the query itself,
 * while CardLayoutOf also serves results opened elsewhere.
 */
#include "card_layout.h"

#include "frame/errors.h"
#include "frame/recordset.h"
#include "frame/text.h"

namespace medsettle {

std::vector<CardFieldSpan> CardLayoutOf(CRecordsetEx &rs) {
  std::vector<CardFieldSpan> spans;
  for (; !rs.IsEOF() && spans.size() < kMaxCardFields; rs.MoveNext())
    spans.push_back({LeadingInt(ColumnText(rs, 0)), LeadingInt(ColumnText(rs, 1))});
  return spans;
}

std::vector<CardFieldSpan> ReadCardLayout(Database &db) {
  CRecordsetEx rs(db);
  // Throwing keeps a closed connection from passing for an empty layout.
  if (!rs.OpenSql(kCardLayoutSql)) throw DbError(SQL_ERROR, "the database connection is not open");
  return CardLayoutOf(rs);
}

}  // namespace medsettle
