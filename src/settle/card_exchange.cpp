#include "card_exchange.h"

#include "frame/recordset.h"
#include "frame/text.h"

namespace medsettle {

Query CardExchangeInsert(const ExchangeRow &r) {
  return {"insert into tbl_jzicxx (BJ, JZBJ, JZH, TYBZ, SCBM, DWDM, DWXZDM, RYXZ, RYBJ, QFBZ, SZJFNX, "
          "QZYCS, QFPLJJE, QTCLJJE, QGWYLJJE, QTSBZLJ, ZZYCS, ZFPLJJE, ZTCLJJE, ZGWYLJJE, ZTSBZLJ, "
          "HZYCS, HFPLJJE, HTCLJJE, HGWYLJJE, HTSBZLJ, DAC) "
          "values (?, ?, ?, ?, ?, 'a', 'a', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, 0, 'dac')",
          {Param::Text(r.bj), Param::Text(r.jzbj), Param::Text(r.jzh), Param::Text(r.tybz),
           Param::Text(r.scbm), Param::Text(r.ryxz), Param::Text(r.rybj), Param::Double(YuanOf(r.qfbz)),
           Param::Int(r.szjfnx), Param::Int(r.qzycs), Param::Double(YuanOf(r.q.fpje)),
           Param::Double(YuanOf(r.q.tcljzfje)), Param::Double(YuanOf(r.q.gwyljje)),
           Param::Double(YuanOf(r.q.tsbzljje)), Param::Int(r.zzycs), Param::Double(YuanOf(r.z.fpje)),
           Param::Double(YuanOf(r.z.tcljzfje)), Param::Double(YuanOf(r.z.gwyljje)),
           Param::Double(YuanOf(r.z.tsbzljje))}};
}

void InsertCardExchange(Database &db, const ExchangeRow &r) {
  const Query q = CardExchangeInsert(r);
  ExecuteStatement(db, q.sql, q.values);
}

Query ReadBackWrite(const char *sql, int32_t id, const PersonRow &t) {
  return {sql,
          {Param::Int(t.zycs), Param::Double(YuanOf(t.fpje)), Param::Double(YuanOf(t.tcljzfje)),
           Param::Double(YuanOf(t.gwyljje)), Param::Double(YuanOf(t.tsbzljje)), Param::Int(id)}};
}

void WriteReadBack(Database &db, const char *sql, int32_t id, const PersonRow &t) {
  const Query q = ReadBackWrite(sql, id, t);
  ExecuteStatement(db, q.sql, q.values);
}

}  // namespace medsettle
