/*
 * Translates between CardIntent and rows of tbl_jzicyt. The query builders only return text and
 * parameters for the caller to send; HasCentralRecord and CentralOpenIntents run their SQL on the
 * connection they are given. Rows come back through one reader that goes by column position, so
 * the select list, that reader and the insert's parameters have to stay in step.
 */
#include "intent_table.h"

#include <cmath>

#include "frame/text.h"

namespace medsettle {
namespace {

// Row reads these by position: a column added or moved here needs the same change there.
constexpr char kColumns[] =
    "ID, ZT, ZD, JZBJ, JZH, TYBZ, SCBM, KH, XID, SRWB, JE, SJ, YEBJ, QYE, QTSBZLJ, QGWYLJJE, QZYCS, QTCLJJE, "
    "QFPLJJE, ZYE, ZTSBZLJ, ZGWYLJJE, ZZYCS, ZTCLJJE, ZFPLJJE";

// Six values in the order of the Q and Z columns. Row rounds them back to integers, and a double
// holds whole numbers exactly up to 2^53.
Params StateParams(const CardState &s) {
  return {Param::Double(static_cast<double>(s.grzhje)), Param::Double(static_cast<double>(s.totals.tsbzljje)),
          Param::Double(static_cast<double>(s.totals.gwyljje)), Param::Double(static_cast<double>(s.zycs)),
          Param::Double(static_cast<double>(s.totals.tcljzfje)), Param::Double(static_cast<double>(s.totals.fpje))};
}

CardIntent Row(CRecordsetEx &rs) {
  int c = 0;
  auto t = [&] { return ColumnText(rs, c++); };
  // Rounded, not cut: a column that reads 1999.9999 gives 2000.
  auto n = [&] { return static_cast<int64_t>(std::llround(LeadingNumber(t()))); };
  CardIntent x;
  x.seq = 0;
  // Read only to move c past the column; seq stays 0 because the journal's number is not in the
  // table.
  t();  // ID
  const std::string zt = t();
  x.state = zt.empty() ? WriteState::Attempted : static_cast<WriteState>(zt[0]);
  x.desk = t();
  x.jzbj = t();
  x.jzh = t();
  x.call = t() == "1" ? CardCall::Mod : CardCall::Purchase;
  x.bxh = t();
  x.kh = t();
  x.xid = LeadingInt(t());
  x.text = t();
  x.amount = t();
  x.when = t();
  // One flag serves both states, and CentralInsert writes "1" only if both balances are known.
  const bool known = t() != "0";
  for (CardState *s : {&x.before, &x.after}) {
    s->grzhjeKnown = known;
    s->grzhje = n();
    s->totals.tsbzljje = n();
    s->totals.gwyljje = n();
    s->zycs = n();
    s->totals.tcljzfje = n();
    s->totals.fpje = n();
  }
  return x;
}

}  // namespace

bool HasCentralRecord(Database &db) {
  try {
    CRecordsetEx rs(db);
    // The false condition still yields one count row, so only a failing statement, such as one on
    // an absent table, leads to false.
    rs.OpenSql("select count(*) from tbl_jzicyt where 1 = 0");
    return true;
  } catch (const DbError &) {
    return false;
  }
}

Query CentralOpenQuery(const std::string &bxh, const std::string &jzh, const std::string &jzbj,
                       const std::string &tybz) {
  return {std::string("select ") + kColumns +
              " from tbl_jzicyt where SCBM = ? and JZH = ? and JZBJ = ? and TYBZ = ? and ZT in ('A', 'W') "
              "order by ID desc",
          {Param::Text(bxh), Param::Text(jzh), Param::Text(jzbj), Param::Text(tybz)}};
}

std::optional<CardIntent> CentralIntentOf(CRecordsetEx &rs) {
  if (rs.IsEOF()) return std::nullopt;
  return Row(rs);
}

std::vector<CardIntent> CentralOpenIntents(Database &db) {
  std::vector<CardIntent> all;
  CRecordsetEx rs(db);
  rs.OpenSql(std::string("select ") + kColumns + " from tbl_jzicyt where ZT in ('A', 'W') order by ID");
  for (; !rs.IsEOF(); rs.MoveNext()) all.push_back(Row(rs));
  return all;
}

Query CentralInsert(const CardIntent &x) {
  Params p = {Param::Text(std::string(1, static_cast<char>(x.state))),
              Param::Text(x.jzbj),
              Param::Text(x.jzh),
              Param::Text(x.tybz()),
              Param::Text(x.bxh),
              Param::Text(x.kh),
              Param::Int(x.xid),
              Param::Text(x.text),
              Param::Text(x.amount),
              Param::Text(x.when),
              Param::Text(x.desk),
              Param::Text(x.before.grzhjeKnown && x.after.grzhjeKnown ? "1" : "0")};
  // Twelve values stand above; six for before and six for after make the 24 placeholders. ZD comes
  // after SJ here, unlike in kColumns.
  for (const Param &v : StateParams(x.before)) p.push_back(v);
  for (const Param &v : StateParams(x.after)) p.push_back(v);
  return {"insert into tbl_jzicyt (ZT, JZBJ, JZH, TYBZ, SCBM, KH, XID, SRWB, JE, SJ, ZD, YEBJ, QYE, QTSBZLJ, "
          "QGWYLJJE, QZYCS, QTCLJJE, QFPLJJE, ZYE, ZTSBZLJ, ZGWYLJJE, ZZYCS, ZTCLJJE, ZFPLJJE) values (?, ?, ?, ?, "
          "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          p};
}

Query CentralStateChange(const CardIntent &x, WriteState state) {
  // The ZT condition leaves closed rows of the same visit alone, so repeating a close changes
  // nothing.
  return {"update tbl_jzicyt set ZT = ? where SCBM = ? and JZH = ? and JZBJ = ? and TYBZ = ? and ZT in ('A', 'W')",
          {Param::Text(std::string(1, static_cast<char>(state))), Param::Text(x.bxh), Param::Text(x.jzh),
           Param::Text(x.jzbj), Param::Text(x.tybz())}};
}

}  // namespace medsettle
