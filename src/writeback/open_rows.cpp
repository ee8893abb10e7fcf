#include "open_rows.h"

#include "frame/recordset.h"
#include "frame/text.h"

namespace medsettle {

RowsState SettlementRows(Database &db, int32_t id) {
  CRecordsetEx rs(db);
  rs.OpenSql("select bj, hzycs, hfpljje, htcljje, hgwyljje, htsbzlj from tbl_jzicxx where id = ?", {Param::Int(id)});
  if (rs.IsEOF() || ColumnText(rs, 0) != "Y") return RowsState::Open;
  for (int i = 1; i <= 5; ++i)
    if (LeadingNumber(ColumnText(rs, i)) != 0) return RowsState::Closed;
  return RowsState::Recorded;
}

RowsState RefundRows(Database &db, const std::string &bxh, const std::string &jzh) {
  CRecordsetEx rs(db);
  rs.OpenSql("select count(*) from tbl_jzxx where scbm = ? and jzh = ? and tybz = '1' and jzbj = '10'",
             {Param::Text(bxh), Param::Text(jzh)});
  const bool reversed = !rs.IsEOF() && LeadingInt(ColumnText(rs, 0)) > 0;
  rs.Close();
  if (!reversed) return RowsState::Open;
  rs.OpenSql("select BJ from tbl_jzicxx where SCBM = ? and JZH = ? and JZBJ = '10' and TYBZ = '1' order by ID desc",
             {Param::Text(bxh), Param::Text(jzh)});
  return !rs.IsEOF() && ColumnText(rs, 0) == "Y" ? RowsState::Closed : RowsState::Recorded;
}

}  // namespace medsettle
