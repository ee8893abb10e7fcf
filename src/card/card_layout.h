// The card layout as the insurance database gives it (tbl_ick), for the
// library and the command alike.
#pragma once

#include <vector>

#include "card_decode.h"
#include "frame/odbc.h"
#include "frame/recordset.h"

namespace medsettle {

// All columns: a site may name them otherwise, so the start and the length
// are the third and the fourth column, whatever they are called.
inline constexpr char kCardLayoutSql[] = "select * from tbl_ick order by xh asc";

// The rows of an open kCardLayoutSql, in ascending xh; at most
// kMaxCardFields are taken.
std::vector<CardFieldSpan> CardLayoutOf(CRecordsetEx &rs);
// kCardLayoutSql run and read. Throws DbError.
std::vector<CardFieldSpan> ReadCardLayout(Database &db);

}  // namespace medsettle
