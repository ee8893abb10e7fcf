// The refund changes the card (Mod) and the database through the two-phase
// exchange (exchange.h): its intent, with the card-update text, is on the
// disk before the card is credited, and the reversal rows are written and
// committed right after the card took it. A call after any failure resolves
// the intent from the rows or the card: Mod sets absolute values, so the
// card-exchange row of a resolved refund takes the totals the intent
// recorded, never ones recomputed from the person row that the caller's
// ic_read has already overwritten with the credited card. The reader is
// checked before anything is sent to the card-data server.
#include "refund.h"

#include <optional>
#include <string>

#include "card/card_decode.h"
#include "card/reader_binding.h"
#include "frame/context.h"
#include "frame/exchange_row.h"
#include "frame/money.h"
#include "frame/recordset.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/visit_row.h"
#include "settle/card_exchange.h"
#include "settle/settle_rows.h"
#include "writeback/card_texts.h"
#include "writeback/exchange.h"
#include "writeback/intent_table.h"
#include "writeback/open_rows.h"

namespace medsettle {
// The quantities are named as in the inpatient settlement (inpatient.cpp).
Outcome MzTy(const char *yydm, const char *reserve, const char *bxh, const char *jzh, const char *tfje,
             const char *kfje) {
  (void)reserve;
  SettleContext &ctx = Context();
  Database &db = ctx.database;
  // The visit's card payment, as the caller gives it.
  const double cardPaid = LeadingNumber(kfje);

  // The card check: only the person whose card was read last.
  if (ctx.cardBxh != bxh) return Outcome::Shown(Status::kRefused, MEDSETTLE_CP936("请先读卡!"));
  // An earlier refund of the visit that did not finish comes first.
  Journal journal = CounterJournal();
  std::optional<CardIntent> open;
  if (Outcome read = OpenIntentInJournal(journal, CardCall::Mod, bxh, jzh, "10", open); !read.ok()) return read;
  if (!open && ctx.intentTable) {
    const Query q = CentralOpenQuery(bxh, jzh, "10", "1");
    CRecordsetEx rs(db);
    rs.OpenSql(q.sql, q.values);
    open = CentralIntentOf(rs);
  }

  CardWrite w(journal);
  // The refund stands once the card and the reversal have it.
  w.readBackDecides = false;
  w.closeSql = kCloseWithReadBackSql;
  w.closeRow = PendingRefundExchangeQuery(bxh, jzh);
  w.closeRowId = [](CRecordsetEx &id) {
    return id.IsEOF() ? 0 : DecodeExchange(id, kPendingRefundExchangeColumns).id;
  };

  // Already refunded: the visit has its reversal (unless only the read-back
  // of that refund was left).
  const Query reversal = ReversalOfCardAmountQuery(bxh, jzh, -cardPaid);
  CRecordsetEx rs(db);
  rs.OpenSql(reversal.sql, reversal.values);
  const bool reversed = !rs.IsEOF();
  rs.Close();
  if (reversed) {
    if (open)
      if (std::optional<Outcome> resolved = Resolve(w, *open, RefundRows(db, bxh, jzh))) return std::move(*resolved);
    return Outcome::Stored(Status::kNotFound, FormatRuntime(MEDSETTLE_CP936("该就诊号已做退药处理!jzh=%s"), jzh));
  }
  // The settled visit, found by its card amount.
  const Query settled = SettledOfCardAmountQuery(bxh, jzh, cardPaid);
  rs.OpenSql(settled.sql, settled.values);
  if (rs.IsEOF())
    return Outcome::Stored(Status::kNotFound, FormatRuntime(MEDSETTLE_CP936("找不到该门诊号的信息!jzh=%s"), jzh));
  const VisitRow visit = DecodeVisit(rs, kSettledOfCardAmountColumns);
  rs.Close();

  // The person, with the card's totals before the refund.
  PersonRow person;
  if (Outcome found = ReadInsuredPerson(db, bxh, person); !found.ok()) return found;
  const std::string &kh = person.kh;

  // The reversal (visit, items, exchange row), once the card has taken the
  // refund: Q the totals before as the intent holds them, Z the amounts of
  // its card-update text. Sent together, so that a refused message leaves
  // none of them.
  w.rows = [&](const CardIntent &x) -> std::vector<Query> {
    PersonRow atIntent = person;
    atIntent.fpje = x.before.totals.fpje;
    atIntent.tcljzfje = x.before.totals.tcljzfje;
    atIntent.gwyljje = x.before.totals.gwyljje;
    atIntent.tsbzljje = x.before.totals.tsbzljje;
    return {{"insert into tbl_jzxx select jzbj, jzh, '1', jzrq1, jzrq2, jgbm, scbm, ks, ch, tsbzdm, "
             "-1 * zfje, -1 * xjje, -1 * kfje, -1 * tcje, -1 * jzje, -1 * gwybz, -1 * dbjz, je3, je4, je5, "
             "scrq, bz, fysl, czy, bbrq, 'N', dac from tbl_jzxx where jzh = ? and tybz = '0' and jzbj = '10'",
             {Param::Text(jzh)}},
            {"insert into tbl_jzxmmx select jzbj, jzh, '1', xmbj, xh, yzrq, xmdm, xmmc, fpgb, gg, dwmc, dj, "
             "ckdj, -1 * sl, zfbl, -1 * zfje, -1 * je, bz, ysxm, 'N', czy, dac from tbl_jzxmmx "
             "where jzbj = '10' and tybz = '0' and jzh = ?",
             {Param::Text(jzh)}},
            CardExchangeInsert(PendingExchange("10", jzh, "1", atIntent, x.after.totals))};
  };
  w.call = [&](std::string &status) { return ReaderMod(w.intent.text, status); };
  w.logLine = [&](const CardIntent &x) {
    return Format("mod() ret=(%d) com=(%d) bxh=(%s) lkfje=(%s) sInPut=(%s) sRetTransStatus=(%s) nTimeout=(%d)",
                  x.rc, ctx.com, x.bxh.c_str(), x.amount.c_str(), x.text.c_str(), x.status.c_str(),
                  kReaderTimeout);
  };
  bool serverTold = false;
  if (open) {
    if (std::optional<Outcome> resolved = Resolve(w, *open, RefundRows(db, bxh, jzh))) return std::move(*resolved);
    // Not on the card: written now; the card-data server has been told.
    serverTold = true;
  }

  // Without a reader nothing can be credited: refuse before the card-data
  // server hears of a refund.
  if (ctx.com <= 0) return Status::kRefused;

  // The card-update text: the totals after the refund and the balance
  // credited. The returned amount comes off the invoice and special-disease
  // totals, except for the special disease "9999".
  const Fen returned = visit.tsbzdm == "9999" ? 0 : FenOfText(tfje);
  const CardTotals before = person.Totals();
  ModUpdate update;
  update.kh = kh;
  update.after = {before.fpje - returned, before.tcljzfje - visit.tcje, before.gwyljje + visit.je5,
                  before.tsbzljje - returned};
  update.grzhje = person.grzhje + visit.kfje;
  // The refund request to the card-data server, sent once the card-update
  // text is known to fit.
  std::optional<std::string> request;
  if (ctx.load == 1 && !serverTold) {
    request = RefundRequest(yydm, kh, cardPaid);
    if (!request)
      return Outcome::Stored(Status::kRefused, FormatRuntime(MEDSETTLE_CP936("退款金额超出8位!kfje=%s"), kfje));
  }
  // Each amount in its eight characters, or the card would be set to
  // others: refused before the card-data server hears of the refund.
  if (!update.Fits())
    return Outcome::Stored(Status::kRefused, FormatRuntime(MEDSETTLE_CP936("写卡数据过长!jzh=%s"), jzh));
  if (request) {
    const int32_t sent = ReaderDown(*request, kDownRefund).rc;
    if (sent < 0) return Outcome::Reader(sent);
  }

  CardIntent &x = w.intent;
  x.call = CardCall::Mod;
  x.jzbj = "10";
  x.jzh = jzh;
  x.bxh = bxh;
  x.kh = kh;
  w.jgbm = person.jgbm;
  x.text = update.Text();
  x.amount = visit.kfjeText;
  x.before.grzhje = person.grzhje;
  x.before.grzhjeKnown = !(ctx.load == 1 && !person.cbxz.empty() && person.cbxz.back() == '1');
  x.before.zycs = person.zycs;
  x.before.totals = before;
  x.after = x.before;
  x.after.totals = update.after;
  // Mod sets the balance: after is the card's own from here on.
  x.after.grzhje = update.grzhje;
  return RunCardWrite(w);
}

}  // namespace medsettle
