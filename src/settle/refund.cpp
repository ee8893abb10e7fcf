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

// The quantities are named as in the inpatient settlement (inpatient.cpp).
int32_t MzTy(const char *yydm, const char *reserve, const char *bxh, const char *jzh, const char *tfje,
             const char *kfje) {
  (void)reserve;
  SettleContext &ctx = Context();
  Database &db = ctx.database;
  // The visit's card payment, as the caller gives it.
  const double cardPaid = LeadingNumber(kfje);

  // The card check: only the person whose card was read last.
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

    // Already refunded: the visit has its reversal (unless only the
    // read-back of that refund was left).
    CRecordsetEx rs(db);
    rs.OpenSql(
        "select zfje, xjje, kfje, tcje, jzje, gwybz, dbjz, dac from tbl_jzxx where scbm = ? and "
        "jzh = ? and kfje = cast(? as numeric(12,2)) and tybz = '1' and jzbj = '10'",
        {Param::Text(bxh), Param::Text(jzh), Param::Double(-cardPaid)});
    if (!rs.IsEOF()) {
      rs.Close();
      if (open && open->zt == kIntentWritten) return FinishCardWrite(w, *open);
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("该就诊号已做退药处理!jzh=%s"), jzh));
      return -400;
    }
    // The settled visit, found by its card amount (compared as numbers:
    // the bound double is rounded to the column's cents first, or 302.08
    // would arrive as 302.07999999999998 and match nothing).
    rs.OpenSql(
        "select zfje, xjje, kfje, tcje, jzje, gwybz, dbjz, je3, je4, je5, dac, tsbzdm from tbl_jzxx "
        "where scbm = ? and jzh = ? and kfje = cast(? as numeric(12,2)) and tybz = '0'",
        {Param::Text(bxh), Param::Text(jzh), Param::Double(cardPaid)});
    if (rs.IsEOF()) {
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到该门诊号的信息!jzh=%s"), jzh));
      return -400;
    }
    // The settled visit's amounts as stored.
    struct {
      std::string kfje, tsbzdm;
      double tcje, je5;
    } const visit{ColumnText(rs, 2), ColumnText(rs, 11), LeadingNumber(ColumnText(rs, 3)),
                  LeadingNumber(ColumnText(rs, 9))};
    rs.Close();

    // The person, with the card's totals before the refund: their stored
    // texts go into the intent byte for byte.
    InsuredPerson person;
    if (const int32_t found = ShowNow(ReadInsuredPerson(db, bxh, person)); found != +Status::kOk) return found;
    const std::string &kh = person.kh;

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
      person.fpje = open->fpje;
      person.tcljzfje = open->tcljzfje;
      person.gwyljje = open->gwyljje;
      person.tsbzljje = open->tsbzljje;
    } else {
      // The refund request to the card-data server, sent once the card-update
      // text is known to fit.
      std::optional<std::string> request;
      if (ctx.load == 1) {
        request = RefundRequest(yydm, kh, cardPaid);
        if (!request) {
          ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("退款金额超出8位!kfje=%s"), kfje));
          return -1;
        }
      }
      // The card-update text: the totals after the refund and the balance
      // credited. The returned amount comes off the invoice and
      // special-disease totals, except for the special disease "9999".
      const double returned = visit.tsbzdm == "9999" ? 0 : LeadingNumber(tfje);
      const CardTotals before = TotalsBefore(person);
      const double balance = LeadingNumber(person.grzhje);
      update = Format("%s%08.0f%08.0f%08.0f%08.0f%08.0f", kh.c_str(), (before.tsbzljje - returned) * 100,
                      (before.gwyljje + visit.je5) * 100, (before.tcljzfje - visit.tcje) * 100,
                      (before.fpje - returned) * 100, (balance + LeadingNumber(visit.kfje)) * 100);
      // Each amount in its eight characters, or the card would be set to
      // others: refused before the card-data server hears of the refund.
      if (update.size() != kh.size() + 40 || update.size() > kMaxCardWriteText) {
        ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("写卡数据过长!jzh=%s"), jzh));
        return -1;
      }
      if (request) {
        int32_t sent = ReaderDown(*request, 3).rc;
        if (sent < 0) return sent;
      }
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
    w.intent.amount = visit.kfje;
    w.intent.fpje = person.fpje;
    w.intent.tcljzfje = person.tcljzfje;
    w.intent.gwyljje = person.gwyljje;
    w.intent.tsbzljje = person.tsbzljje;
    w.effect.special = fen[0];
    w.effect.civil = fen[1];
    w.effect.pooled = fen[2];
    w.effect.invoice = fen[3];
    w.effect.balance = fen[4];
    w.attempt = Format("mod() com=(%d) bxh=(%s) lkfje=(%s) sInPut=(%s) nTimeout=(%d)", ctx.com, bxh,
                       visit.kfje.c_str(), update.c_str(), kReaderTimeout);
    // The reversal (visit, items, exchange row), pending until the card has
    // taken the refund; its Z totals are the amounts of the card-update text.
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
      // Q: the totals before as the intent holds them.
      InsuredPerson atIntent = person;
      atIntent.fpje = x.fpje;
      atIntent.tcljzfje = x.tcljzfje;
      atIntent.gwyljje = x.gwyljje;
      atIntent.tsbzljje = x.tsbzljje;
      InsertCardExchange(db, PendingExchange("10", jzh, "1", atIntent, TotalsInYuan(x.after)));
      // The exchange row's ID, for its close.
      CRecordsetEx id(db);
      id.OpenSql(
          "select max(ID) from tbl_jzicxx where SCBM = ? and JZH = ? and JZBJ = '10' and BJ = 'N' "
          "and TYBZ = '1'",
          {Param::Text(bxh), Param::Text(jzh)});
      x.xid = id.IsEOF() ? 0 : LeadingInt(ColumnText(id, 0));
      return {};
    };
    // Credit the card; the call is logged whatever it answers.
    std::string status;
    w.call = [&] { return ReaderMod(update, status); };
    w.logLine = [&](int32_t modified) {
      return Format("mod() ret=(%d) com=(%d) bxh=(%s) lkfje=(%s) sInPut=(%s) sRetTransStatus=(%s) nTimeout=(%d)",
                    modified, ctx.com, bxh, visit.kfje.c_str(), update.c_str(), status.c_str(), kReaderTimeout);
    };
    // The rest in the exchange: cardBxh cleared, committed, the card read
    // again, the row closed with the totals after.
    return RunCardWrite(w, open);
  }
}

}  // namespace medsettle
