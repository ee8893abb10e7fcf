// The refund changes the card (Mod) and the database through the two-phase
// card exchange (card_exchange.h): its intent, with the card-update text, is
// committed before the card is credited, and the reversal rows are written
// in the open transaction before the card call and committed right after it
// succeeds. A call after any failure resolves the intent from the card: Mod
// sets absolute values, so a retry sends the recorded text, never one
// recomputed from the person row that its own ic_read has already
// overwritten with the credited card. The reader is checked before anything
// is sent to the card-data server.
#include "refund.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "card/card_decode.h"
#include "card/card_read.h"
#include "card/reader_binding.h"
#include "frame/connection.h"
#include "frame/context.h"
#include "frame/daily_log.h"
#include "frame/messages.h"
#include "frame/recordset.h"
#include "frame/status.h"
#include "frame/text.h"
#include "settle/card_exchange.h"
#include "settle/settle_rows.h"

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
    // An earlier refund of the visit that did not finish comes first.
    const std::optional<CardIntent> open = FindOpenIntent(db, bxh, jzh, "10", "1");
    CardWrite w;
    w.name = "mz_ty";
    // The refund stands once the card and the reversal have it.
    w.readBackDecides = false;
    w.closeSql = kCloseWithReadBackSql;

    // 2. Refused when the visit has its reversal already (unless only the
    // read-back of that refund was left).
    CRecordsetEx rs(db);
    rs.OpenSql(
        "select zfje, xjje, kfje, tcje, jzje, gwybz, dbjz, dac from tbl_jzxx where scbm = ? and "
        "jzh = ? and kfje = cast(? as numeric(12,2)) and tybz = '1' and jzbj = '10'",
        {Param::Text(bxh), Param::Text(jzh), Param::Double(-K)});
    if (!rs.IsEOF()) {
      rs.Close();
      if (open && open->zt == kIntentWritten) return FinishCardWrite(w, *open);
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
    InsuredPerson person;
    if (const int32_t found = ReadInsuredPerson(db, bxh, person); found != +Status::kOk) return found;
    const std::string &kh = person.kh, &bText = person.grzhje, &ryxz = person.ryxz, &cbxz = person.cbxz;
    std::string tText = person.tsbzljje, gText = person.gwyljje, lText = person.tcljzfje, fText = person.fpje;

    // Without a reader nothing can be credited: refuse before the card-data
    // server hears of a refund.
    if (ctx.com <= 0) return -1;
    // Nor without the daily log, the evidence of what reached the card.
    if (!CheckDailyLogWritable()) return -1;

    std::string update;
    if (open) {
      // The refund as the earlier call would have made it: its text and the
      // totals before it; the card-data server has been told already.
      update = open->text;
      fText = open->fpje;
      lText = open->tcljzfje;
      gText = open->gwyljje;
      tText = open->tsbzljje;
    } else {
      // 5. Refund request to the card-data server.
      if (ctx.load == 1) {
        const std::optional<std::string> request = RefundRequest(yydm, kh, K);
        if (!request) {
          ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("退款金额超出8位!kfje=%s"), kfje));
          return -1;
        }
        int32_t sent = ReaderDown(*request, 3).rc;
        if (sent < 0) return sent;
      }
      // 6. and 7. The card's totals after the refund.
      const double R = tsbzdm == "9999" ? 0 : LeadingNumber(tfje);
      const double T = LeadingNumber(tText), G = LeadingNumber(gText), L = LeadingNumber(lText),
                   F = LeadingNumber(fText), B = LeadingNumber(bText);
      update = Format("%s%08.0f%08.0f%08.0f%08.0f%08.0f", kh.c_str(), (T - R) * 100, (G + visitJe5) * 100,
                      (L - visitTcje) * 100, (F - R) * 100, (B + LeadingNumber(visitKfje)) * 100);
    }
    // The five amounts the card is set to, in fen, from the text's end.
    long long fen[5] = {};
    bool whole = update.size() >= 40;
    for (size_t i = 0; whole && i < 5; ++i)
      fen[i] = std::strtoll(update.substr(update.size() - 40 + 8 * i, 8).c_str(), nullptr, 10);
    if (!whole || update.size() > kMaxCardWriteText) {
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("写卡数据过长!jzh=%s"), jzh));
      return -1;
    }

    w.intent.jzbj = "10";
    w.intent.jzh = jzh;
    w.intent.tybz = "1";
    w.intent.scbm = bxh;
    w.intent.text = update;
    w.intent.amount = visitKfje;
    w.intent.fpje = fText;
    w.intent.tcljzfje = lText;
    w.intent.gwyljje = gText;
    w.intent.tsbzljje = tText;
    w.effect.special = fen[0];
    w.effect.civil = fen[1];
    w.effect.pooled = fen[2];
    w.effect.invoice = fen[3];
    w.effect.balance = fen[4];
    w.attempt = Format("mod() com=(%d) bxh=(%s) lkfje=(%s) sInPut=(%s) nTimeout=(%d)", ctx.com, bxh,
                       visitKfje.c_str(), update.c_str(), kReaderTimeout);
    // 10. to 12. The reversal, pending until the card has taken the refund;
    // its Z totals are the amounts of the card-update text.
    w.stage = [&](CardIntent &x) -> std::vector<Query> {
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
      InsuredPerson before;
      before.bxh = bxh;
      before.ryxz = ryxz;
      before.cbxz = cbxz;
      before.fpje = x.fpje;
      before.tcljzfje = x.tcljzfje;
      before.gwyljje = x.gwyljje;
      before.tsbzljje = x.tsbzljje;
      InsertCardExchange(db, PendingExchange("10", jzh, "1", before, TotalsInYuan(x.after)));
      // 15. Its ID, for the close.
      CRecordsetEx id(db);
      id.OpenSql(
          "select max(ID) from tbl_jzicxx where SCBM = ? and JZH = ? and JZBJ = '10' and BJ = 'N' "
          "and TYBZ = '1'",
          {Param::Text(bxh), Param::Text(jzh)});
      x.xid = id.IsEOF() ? 0 : LeadingInt(ColumnText(id, 0));
      return {};
    };
    // 8. Credit the card; the call is logged whatever it answers.
    std::string status;
    w.call = [&] { return ReaderMod(update, status); };
    w.logLine = [&](int32_t modified) {
      return Format("mod() ret=(%d) com=(%d) bxh=(%s) lkfje=(%s) sInPut=(%s) sRetTransStatus=(%s) nTimeout=(%d)",
                    modified, ctx.com, bxh, visitKfje.c_str(), update.c_str(), status.c_str(), kReaderTimeout);
    };
    // 9., 13. to 18. in the exchange: cardBxh cleared, committed, the card
    // read again, the row closed with the totals after.
    return RunCardWrite(w, open);
  }
}

}  // namespace medsettle
