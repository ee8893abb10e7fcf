// The refund changes the card (Mod) and the database. The reversal rows are
// written in the open transaction before the card call and committed right
// after it succeeds (rolled back when it fails), so that a database failure
// never leaves a credited card without its reversal; and the reader is
// checked before anything is sent to the card-data server.
#include "refund.h"

#include <string>

#include "card/card_read.h"
#include "card/reader_binding.h"
#include "frame/connection.h"
#include "frame/context.h"
#include "frame/daily_log.h"
#include "frame/messages.h"
#include "frame/recordset.h"
#include "frame/test_hook.h"
#include "frame/text.h"
#include "frame/transaction.h"
#include "settle/card_exchange.h"

namespace medsettle {

int32_t MzTy(const char *yydm, const char *reserve, const char *bxh, const char *jzh, const char *tfje,
             const char *kfje) {
  (void)reserve;
  SettleContext &ctx = Context();
  Database &db = ctx.database;
  const double K = LeadingNumber(kfje);

  // 1. Only the person whose card was read last.
  if (ctx.cardBxh != bxh) {
    ShowMessage(MEDSETTLE_CP936("请先读卡!"));
    return -1;
  }
  {
    // 2. Refused when the visit has its reversal already.
    CRecordsetEx rs(db);
    rs.OpenSql(
        "select zfje, xjje, kfje, tcje, jzje, gwybz, dbjz, dac from tbl_jzxx where scbm = ? and "
        "jzh = ? and kfje = cast(? as numeric(12,2)) and tybz = '1' and jzbj = '10'",
        {Param::Text(bxh), Param::Text(jzh), Param::Double(-K)});
    if (!rs.IsEOF()) {
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("该就诊号已做退药处理!jzh=%s"), jzh));
      return -400;
    }
    // 3. The settled visit, found by its card amount (compared as numbers:
    // the bound double is rounded to the column's cents first, or 302.08
    // would arrive as 302.07999999999998 and match nothing).
    rs.OpenSql(
        "select zfje, xjje, kfje, tcje, jzje, gwybz, dbjz, je3, je4, je5, dac, tsbzdm from tbl_jzxx "
        "where scbm = ? and jzh = ? and kfje = cast(? as numeric(12,2)) and tybz = '0'",
        {Param::Text(bxh), Param::Text(jzh), Param::Double(K)});
    if (rs.IsEOF()) {
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到该门诊号的信息!jzh=%s"), jzh));
      return -400;
    }
    const std::string visitKfje = ColumnText(rs, 2);
    const double visitTcje = LeadingNumber(ColumnText(rs, 3));
    const double visitJe5 = LeadingNumber(ColumnText(rs, 9));
    const std::string tsbzdm = ColumnText(rs, 11);
    rs.Close();

    // 4. The person's totals before the refund.
    rs.OpenSql(
        "select kh, tsbzljje, gwyljje, tcljzfje, fpje, grzhje, ryxz, cbxz from tbl_brxx where bxh = ?",
        {Param::Text(bxh)});
    if (rs.IsEOF()) {
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到该人员的信息!bxh=%s"), bxh));
      return -400;
    }
    const std::string kh = ColumnText(rs, 0);
    const std::string tText = ColumnText(rs, 1), gText = ColumnText(rs, 2), lText = ColumnText(rs, 3),
                      fText = ColumnText(rs, 4), bText = ColumnText(rs, 5);
    const std::string ryxz = ColumnText(rs, 6), cbxz = ColumnText(rs, 7);
    rs.Close();
    const double T = LeadingNumber(tText), G = LeadingNumber(gText), L = LeadingNumber(lText),
                 F = LeadingNumber(fText), B = LeadingNumber(bText);

    // Without a reader nothing can be credited: refuse before the card-data
    // server hears of a refund.
    if (ctx.com <= 0) return -1;
    // Nor without the daily log, the evidence of what reached the card.
    if (!CheckDailyLogWritable()) return -1;

    // 5. Refund request to the card-data server.
    if (ctx.load == 1) {
      std::string request = Format("%s0001%s%08.0f000000", yydm, kh.c_str(), K * 100);
      int32_t sent = ReaderDown(request, 3).rc;
      if (sent < 0) return sent;
    }

    // 6. and 7. The card's totals after the refund.
    const double R = tsbzdm == "9999" ? 0 : LeadingNumber(tfje);
    const double newT = T - R, newG = G + visitJe5, newL = L - visitTcje, newF = F - R;
    const double newB = B + LeadingNumber(visitKfje);
    const std::string update = Format("%s%08.0f%08.0f%08.0f%08.0f%08.0f", kh.c_str(), newT * 100,
                                      newG * 100, newL * 100, newF * 100, newB * 100);

    CrashPoint("mz_ty:checked");
    // 10. to 12. The reversal, pending until the card has taken the refund.
    ExecuteStatement(
        db,
        "insert into tbl_jzxx select jzbj, jzh, '1', jzrq1, jzrq2, jgbm, scbm, ks, ch, tsbzdm, "
        "-1 * zfje, -1 * xjje, -1 * kfje, -1 * tcje, -1 * jzje, -1 * gwybz, -1 * dbjz, je3, je4, je5, "
        "scrq, bz, fysl, czy, bbrq, 'N', dac from tbl_jzxx where jzh = ? and tybz = '0' and jzbj = '10'",
        {Param::Text(jzh)});
    ExecuteStatement(
        db,
        "insert into tbl_jzxmmx select jzbj, jzh, '1', xmbj, xh, yzrq, xmdm, xmmc, fpgb, gg, dwmc, dj, "
        "ckdj, -1 * sl, zfbl, -1 * zfje, -1 * je, bz, ysxm, 'N', czy, dac from tbl_jzxmmx "
        "where jzbj = '10' and tybz = '0' and jzh = ?",
        {Param::Text(jzh)});
    CardExchangeRow x;
    x.jzbj = "10";
    x.jzh = jzh;
    x.tybz = "1";
    x.scbm = bxh;
    x.ryxz = ryxz;
    x.rybj = cbxz;
    x.qfpljje = F;
    x.qtcljje = L;
    x.qgwyljje = G;
    x.qtsbzlj = T;
    x.zfpljje = Cents(newF);
    x.ztcljje = Cents(newL);
    x.zgwyljje = Cents(newG);
    x.ztsbzlj = Cents(newT);
    InsertCardExchange(db, x);
    CrashPoint("mz_ty:reversed");

    // 8. Credit the card; the call is logged whatever it answers.
    std::string status;
    int32_t modified = ReaderMod(update, status);
    WriteDailyLog(Format("mod() ret=(%d) com=(%d) bxh=(%s) lkfje=(%s) sInPut=(%s) "
                         "sRetTransStatus=(%s) nTimeout=(%d)",
                         modified, ctx.com, bxh, visitKfje.c_str(), update.c_str(), status.c_str(), 15));
    if (modified < 0) {
      RollBackWork(db);
      return modified;
    }
    CrashPoint("mz_ty:credited");

    // 9. and 13.
    ctx.cardBxh.clear();
    CommitWork(db);
    CrashPoint("mz_ty:committed");

    // 14. Read the card again; the person's row follows it when it works.
    IcReadScratch();
    CrashPoint("mz_ty:read-back");

    // 15. to 17. Close the refund's own exchange row with the totals after.
    rs.OpenSql(
        "select max(ID) from tbl_jzicxx where SCBM = ? and JZH = ? and JZBJ = '10' and BJ = 'N' "
        "and TYBZ = '1'",
        {Param::Text(bxh), Param::Text(jzh)});
    const std::string id = rs.IsEOF() ? std::string() : ColumnText(rs, 0);
    rs.Close();
    WriteReadBack(db, kCloseWithReadBackSql, LeadingInt(id), ReadPersonTotals(db, bxh));
    CrashPoint("mz_ty:closed");
    // 18.
    CommitWork(db);
    return 1;
  }
}

}  // namespace medsettle
