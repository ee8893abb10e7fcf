/*
 * Reads the table rows that give each card field's start and length into the spans that
 * CutCardFields cuts by.
 */
#include "card_layout.h"

#include "frame/errors.h"
#include "frame/recordset.h"
#include "frame/text.h"

namespace medsettle {
namespace {

// tbl_ick: xh, the field's name, its start, its length.
constexpr int kStartColumn = 2;
constexpr int kLengthColumn = 3;

}  // namespace

std::vector<CardFieldSpan> CardLayoutOf(CRecordsetEx &rs) {
  std::vector<CardFieldSpan> spans;
  // A row's place in the result becomes its field number, so the rows must arrive in ascending xh.
  for (; !rs.IsEOF() && spans.size() < kMaxCardFields; rs.MoveNext())
    spans.push_back({LeadingInt(ColumnText(rs, kStartColumn)), LeadingInt(ColumnText(rs, kLengthColumn))});
  return spans;
}

std::vector<CardFieldSpan> ReadCardLayout(Database &db) {
  CRecordsetEx rs(db);
  if (!rs.OpenSql(kCardLayoutSql)) throw DbError(SQL_ERROR, "the database connection is not open");
  return CardLayoutOf(rs);
}

}  // namespace medsettle
