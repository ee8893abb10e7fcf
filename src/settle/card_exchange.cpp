#include "card_exchange.h"

#include <cstdlib>

#include "frame/recordset.h"
#include "frame/text.h"

namespace medsettle {

double Cents(double yuan) { return std::strtod(Format("%.2f", yuan).c_str(), nullptr); }

Query CardExchangeInsert(const CardExchangeRow &r) {
  return {"insert into tbl_jzicxx (BJ, JZBJ, JZH, TYBZ, SCBM, DWDM, DWXZDM, RYXZ, RYBJ, QFBZ, SZJFNX, "
          "QZYCS, QFPLJJE, QTCLJJE, QGWYLJJE, QTSBZLJ, ZZYCS, ZFPLJJE, ZTCLJJE, ZGWYLJJE, ZTSBZLJ, "
          "HZYCS, HFPLJJE, HTCLJJE, HGWYLJJE, HTSBZLJ, DAC) "
          "values (?, ?, ?, ?, ?, 'a', 'a', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, 0, 'dac')",
          {Param::Text(r.bj), Param::Text(r.jzbj), Param::Text(r.jzh), Param::Text(r.tybz),
           Param::Text(r.scbm), Param::Text(r.ryxz), Param::Text(r.rybj), Param::Double(r.qfbz),
           Param::Int(r.szjfnx), Param::Int(r.qzycs), Param::Double(r.qfpljje), Param::Double(r.qtcljje),
           Param::Double(r.qgwyljje), Param::Double(r.qtsbzlj), Param::Int(r.zzycs),
           Param::Double(r.zfpljje), Param::Double(r.ztcljje), Param::Double(r.zgwyljje),
           Param::Double(r.ztsbzlj)}};
}

void InsertCardExchange(Database &db, const CardExchangeRow &r) {
  const Query q = CardExchangeInsert(r);
  ExecuteStatement(db, q.sql, q.values);
}

ReadBackTotals ReadPersonTotals(Database &db, const std::string &bxh) {
  CRecordsetEx rs(db);
  rs.OpenSql(kReadBackTotalsSql, {Param::Text(bxh)});
  return {ColumnText(rs, 0), ColumnText(rs, 1), ColumnText(rs, 2), ColumnText(rs, 3), ColumnText(rs, 4)};
}

Query ReadBackWrite(const char *sql, int32_t id, const ReadBackTotals &t) {
  return {sql,
          {Param::Int(LeadingInt(t.zycs)), Param::Double(LeadingNumber(t.fpje)),
           Param::Double(LeadingNumber(t.tcljzfje)), Param::Double(LeadingNumber(t.gwyljje)),
           Param::Double(LeadingNumber(t.tsbzljje)), Param::Int(id)}};
}

void WriteReadBack(Database &db, const char *sql, int32_t id, const ReadBackTotals &t) {
  const Query q = ReadBackWrite(sql, id, t);
  ExecuteStatement(db, q.sql, q.values);
}

}  // namespace medsettle
