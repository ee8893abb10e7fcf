/*
 * Builds the bound-parameter selects on tbl_jzicxx and decodes a result row into an ExchangeRow.
 * Decoding goes by position, not by column name, so each select list must stay in step with its
 * column array in the header. Fields whose columns a query leaves out keep their defaults.
 */
#include "exchange_row.h"

#include "text.h"

namespace medsettle {

// Reads the row `rs` stands on and never moves it; entry i of `columns` names result column i.
ExchangeRow DecodeExchange(CRecordsetEx &rs, ExchangeColumns columns) {
  ExchangeRow x;
  for (size_t i = 0; i < columns.size(); ++i) {
    const ExchangeColumn c = columns[i];
    // Skipped before the text is fetched, yet i still advances, so later columns keep their
    // places.
    if (c == ExchangeColumn::other) continue;
    const std::string text = ColumnText(rs, static_cast<int>(i));
    switch (c) {
      case ExchangeColumn::id: x.id = LeadingInt(text); break;
      case ExchangeColumn::bj: x.bj = text; break;
      case ExchangeColumn::jzbj: x.jzbj = text; break;
      case ExchangeColumn::jzh: x.jzh = text; break;
      case ExchangeColumn::tybz: x.tybz = text; break;
      case ExchangeColumn::scbm: x.scbm = text; break;
      case ExchangeColumn::dwdm: x.dwdm = text; break;
      case ExchangeColumn::dwxzdm: x.dwxzdm = text; break;
      case ExchangeColumn::ryxz: x.ryxz = text; break;
      case ExchangeColumn::rybj: x.rybj = text; break;
      case ExchangeColumn::qfbz: x.qfbz = FenOfText(text); break;
      case ExchangeColumn::szjfnx: x.szjfnx = LeadingInt(text); break;
      case ExchangeColumn::qzycs: x.qzycs = LeadingInt(text); break;
      case ExchangeColumn::qfpljje: x.q.fpje = FenOfText(text); break;
      case ExchangeColumn::qtcljje: x.q.tcljzfje = FenOfText(text); break;
      case ExchangeColumn::qgwyljje: x.q.gwyljje = FenOfText(text); break;
      case ExchangeColumn::qtsbzlj: x.q.tsbzljje = FenOfText(text); break;
      case ExchangeColumn::zzycs: x.zzycs = LeadingInt(text); break;
      case ExchangeColumn::zfpljje: x.z.fpje = FenOfText(text); break;
      case ExchangeColumn::ztcljje: x.z.tcljzfje = FenOfText(text); break;
      case ExchangeColumn::zgwyljje: x.z.gwyljje = FenOfText(text); break;
      case ExchangeColumn::ztsbzlj: x.z.tsbzljje = FenOfText(text); break;
      case ExchangeColumn::hzycs: x.hzycs = LeadingInt(text); break;
      case ExchangeColumn::hfpljje: x.h.fpje = FenOfText(text); break;
      case ExchangeColumn::htcljje: x.h.tcljzfje = FenOfText(text); break;
      case ExchangeColumn::hgwyljje: x.h.gwyljje = FenOfText(text); break;
      case ExchangeColumn::htsbzlj: x.h.tsbzljje = FenOfText(text); break;
      case ExchangeColumn::dac: x.dac = text; break;
      case ExchangeColumn::other: break;
    }
  }
  return x;
}

// The pending test stands outside the max(id) subquery on purpose. With ids 7 ('N') and 9
// (closed), the subquery gives 9 and no row comes back; inside it, the test would yield 7.
Query NewestPendingExchangeQuery(const std::string &bxh, const std::string &jzh, const std::string &jzbj) {
  return {"select id, zzycs, zfpljje, ztcljje, zgwyljje, ztsbzlj from tbl_jzicxx where id = "
          "(select max(id) from tbl_jzicxx where scbm = ? and jzh = ? and jzbj = ? and tybz = '0') "
          "and bj = 'N'",
          {Param::Text(bxh), Param::Text(jzh), Param::Text(jzbj)}};
}

// Filters on the id alone, so a row still pending comes back too; bj has to be looked at before
// the H totals are used.
Query ExchangeReadBackQuery(int32_t id) {
  return {"select bj, hzycs, hfpljje, htcljje, hgwyljje, htsbzlj from tbl_jzicxx where id = ?", {Param::Int(id)}};
}

// Has no test on BJ: closed and pending refunds both appear, and the descending order makes the
// first row the newest.
Query RefundExchangesQuery(const std::string &bxh, const std::string &jzh) {
  return {"select BJ from tbl_jzicxx where SCBM = ? and JZH = ? and JZBJ = '10' and TYBZ = '1' order by ID desc",
          {Param::Text(bxh), Param::Text(jzh)}};
}

// Here the pending test is inside the max, so an older pending refund is found behind a newer
// closed one: ids 4 ('N') and 6 (closed) give 4. An aggregate returns one row even without a
// match, holding NULL.
Query PendingRefundExchangeQuery(const std::string &bxh, const std::string &jzh) {
  return {"select max(ID) from tbl_jzicxx where SCBM = ? and JZH = ? and JZBJ = '10' and BJ = 'N' and TYBZ = '1'",
          {Param::Text(bxh), Param::Text(jzh)}};
}

}  // namespace medsettle
