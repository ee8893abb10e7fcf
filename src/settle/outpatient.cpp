#include "outpatient.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "card/blacklist.h"
#include "frame/connection.h"
#include "frame/context.h"
#include "frame/messages.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "frame/transaction.h"
#include "settle/card_exchange.h"
#include "settle/drug_type2.h"

namespace medsettle {
namespace {

// The caller's areas hold 32 bytes; rows written behind the library's back
// may still sum to a longer text.
void Put(char *out, const std::string &text) {
  const size_t n = std::min<size_t>(text.size(), 31);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

int32_t MzCompute(const char *yydm, const char *jzh, const char *bxh, const char *grzhje, char *zfje,
                  char *kfje, char *xjje, char *tcje, char *jzje, char *dbjz, char *gwybz, char *tzbz) {
  (void)yydm;  // the outpatient split does not depend on the hospital
  // 1. Outpatient visits pay nothing from the funds.
  Put(tcje, "0");
  Put(jzje, "0");
  Put(dbjz, "0");
  Put(gwybz, "0");
  Put(tzbz, "00");
  // A balance that is negative or no number offers nothing: a negative one
  // would have the card "pay" a negative amount, crediting it with cash.
  double A = LeadingNumber(grzhje);
  if (!(A > 0) || !std::isfinite(A)) A = 0;

  // 2. Only the person whose card was read last.
  SettleContext &ctx = Context();
  if (ctx.cardBxh != bxh) {
    ShowMessage(MEDSETTLE_CP936("请先读卡!"));
    return -1;
  }
  Database &db = ctx.database;
  {
    // 3. The visit.
    CRecordsetEx rs(db);
    rs.OpenSql("select tsbzdm from tbl_jzxx where jzh = ? and jzbj = '10'", {Param::Text(jzh)});
    if (rs.IsEOF()) {
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到该人员的就诊信息!jzh=%s"), jzh));
      return -400;
    }
    rs.Close();

    // 4. and 5. Six or more type-2 drug rows change the ratios (committed).
    if (ApplyDrugType2Adjustment(db, "10", jzh)) Put(tzbz, "11");

    // 6. and 7. Totals of every item row of the visit.
    rs.OpenSql("select sum(zfje), sum(je) from tbl_jzxmmx where jzh = ? and jzbj = '10'",
               {Param::Text(jzh)});
    if (rs.IsEOF()) {
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到该人员的就诊明细信息!jzh=%s"), jzh));
      return -400;
    }
    std::string zText = AmountSumText(ColumnText(rs, 0));
    std::string jeText = AmountSumText(ColumnText(rs, 1));
    rs.Close();
    if (zText.empty()) zText = "0";
    if (jeText.empty()) jeText = "0";
    Put(zfje, zText);
    const double Z = LeadingNumber(zText);
    const double D0 = LeadingNumber(jeText) - Z;

    // 8. The person's totals before, which an outpatient visit leaves as
    // they are.
    rs.OpenSql("select ryxz, cbxz, tsbzljje, gwyljje, tcljzfje, fpje, kh from tbl_brxx where bxh = ?",
               {Param::Text(bxh)});
    if (rs.IsEOF()) {
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到该人员的信息!bxh=%s"), bxh));
      return -400;
    }
    const std::string ryxz = ColumnText(rs, 0), cbxz = ColumnText(rs, 1);
    const std::string T = ColumnText(rs, 2), G = ColumnText(rs, 3), L = ColumnText(rs, 4),
                      F = ColumnText(rs, 5), kh = ColumnText(rs, 6);
    rs.Close();

    // 9. Blacklist.
    if (BlacklistVerdict("10", bxh, kh) != 1) return +Status::kBlacklisted;

    // 10. The card pays the covered amount as far as the balance goes; the
    // shortfall is rounded before the self-pay total is added.
    std::string cash, card;
    if (D0 > A) {
      cash = Format("%.2f", D0 - A);
      card = Format("%.2f", A);
    } else {
      cash = "0";
      card = Format("%.2f", D0);
    }
    cash = Format("%.2f", LeadingNumber(cash) + Z);
    Put(kfje, card);
    Put(xjje, cash);

    // 11. The visit row takes the split.
    ExecuteStatement(db,
                     "update tbl_jzxx set zfje = ?, xjje = ?, kfje = ?, tcje = ?, jzje = ?, gwybz = ?, "
                     "dbjz = ?, je5 = 0 where jzbj = '10' and jzh = ?",
                     {Param::Double(Z), Param::Double(LeadingNumber(cash)),
                      Param::Double(LeadingNumber(card)), Param::Double(0), Param::Double(0),
                      Param::Double(0), Param::Double(0), Param::Text(jzh)});

    // 12. The pending card exchange: totals unchanged, so Z equals Q.
    CardExchangeRow x;
    x.jzbj = "10";
    x.jzh = jzh;
    x.tybz = "0";
    x.scbm = bxh;
    x.ryxz = ryxz;
    x.rybj = cbxz;
    x.qfpljje = LeadingNumber(F);
    x.qtcljje = LeadingNumber(L);
    x.qgwyljje = LeadingNumber(G);
    x.qtsbzlj = LeadingNumber(T);
    x.zfpljje = Cents(x.qfpljje);
    x.ztcljje = Cents(x.qtcljje);
    x.zgwyljje = Cents(x.qgwyljje);
    x.ztsbzlj = Cents(x.qtsbzlj);
    InsertCardExchange(db, x);

    // 13.
    CommitWork(db);
    return 1;
  }
}

}  // namespace medsettle
