#include "card_exchange.h"

#include <cstdlib>

#include "card/card_read.h"
#include "frame/connection.h"
#include "frame/context.h"
#include "frame/daily_log.h"
#include "frame/messages.h"
#include "frame/recordset.h"
#include "frame/status.h"
#include "frame/test_hook.h"
#include "frame/text.h"
#include "frame/transaction.h"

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

namespace {

void Crash(const CardWrite &w, const char *step) { CrashPoint((std::string(w.name) + ":" + step).c_str()); }

// The card was not written: nothing of the stage may stay pending, and the
// intent says so. When the database is gone the intent stays open, and the
// next call finds the card unchanged.
void Abandon(Database &db, const CardIntent &x) {
  RollBackWork(db);
  try {
    SetIntentState(db, x, kIntentNotWritten);
    CommitWork(db);
  } catch (const DbError &) {
    RollBackWork(db);
  }
}

// The stage, and the intent written after it with the stage's last writes.
void StageWithIntentWritten(const CardWrite &w, CardIntent &x) {
  std::vector<Query> writes = w.stage(x);
  const size_t staged = writes.size();
  writes.push_back(IntentStateChange(x, kIntentWritten, x.xid));
  ExecuteTogether(Context().database, writes, [&](size_t i) {
    if (i < staged && w.reaching) w.reaching(i);
  });
}

int32_t Refuse(const CardWrite &w, const CardIntent &x, Verdict v) {
  WriteDailyLog(Format("resolve(%s) %s: card left as it is", x.jzh.c_str(), VerdictName(v)));
  ShowStoredMessage(FormatRuntime(
      v == Verdict::OtherCard
          ? MEDSETTLE_CP936("读卡器中的卡不是上次写卡的卡!jzh=%s,bxh=%s:请放入该人员的卡后再次调用%s,"
                            "或运行medsettle pending查看")
          : MEDSETTLE_CP936("无法确认上次写卡是否成功!jzh=%s,bxh=%s:卡在此后已被改动,请勿再次调用%s;"
                            "运行medsettle pending并交管理员处理"),
      x.jzh.c_str(), x.scbm.c_str(), w.name));
  return +Status::kRefused;
}

}  // namespace

int32_t FinishCardWrite(const CardWrite &w, const CardIntent &x) {
  Database &db = Context().database;
  // The last card read is this card's again only once it has been read back.
  Context().cardBxh.clear();
  int32_t read = ShowNow(IcReadScratch());
  if (read < 0 && w.readBackDecides) return read;
  Crash(w, "read-back");
  // The exchange row's H columns and the intent done, in one message where
  // the driver takes several.
  ExecuteTogether(db, {ReadBackWrite(w.closeSql, x.xid, ReadPersonTotals(db, x.scbm)),
                       IntentStateChange(x, kIntentDone)});
  Crash(w, "closed");
  CommitWork(db);
  return 1;
}

int32_t RunCardWrite(CardWrite &w, const std::optional<CardIntent> &open) {
  SettleContext &ctx = Context();
  Database &db = ctx.database;
  CardIntent &x = w.intent;
  Crash(w, "checked");
  if (ctx.com <= 0) {
    // No reader: nothing can be written twice; the record is logged all the same.
    ExecuteTogether(db, w.stage(x), w.reaching);
    WriteDailyLog(w.logLine(0));
    CommitWork(db);
    return FinishCardWrite(w, x);
  }

  // The card as it is: the witness of an earlier attempt, and the state
  // this one starts from.
  const CardInReader card = ReadCardInReader(w.layout);
  if (card.rc < 0) return card.rc;
  if (open) {
    const Verdict v = Witness(*open, card);
    if (v == Verdict::Written) {
      WriteDailyLog(Format("resolve(%s) written: the rows are completed, the card is not written again",
                           open->jzh.c_str()));
      CardIntent done = *open;
      {
        TransactionScope resolving(db);
        StageWithIntentWritten(w, done);
        resolving.Commit();
      }
      Crash(w, "resolved");
      return FinishCardWrite(w, done);
    }
    if (v != Verdict::NotWritten) return Refuse(w, *open, v);
    WriteDailyLog(Format("resolve(%s) not written: written now", open->jzh.c_str()));
    // Committed with the new intent.
    SetIntentState(db, *open, kIntentNotWritten);
  }

  // The intent, durable before the card is touched.
  x.kh = card.kh;
  x.before = card.state;
  x.after = Apply(card.state, w.effect);
  InsertIntent(db, x);
  CommitWork(db);
  Crash(w, "intended");
  // On the disk before the card is touched: a power cut during the card
  // call must not take the record of it.
  if (!WriteDailyLog(Format("attempt(%s) %s", x.jzh.c_str(), w.attempt.c_str()), true)) {
    // Without its evidence on record the card is not written.
    Abandon(db, x);
    return +Status::kRefused;
  }

  // The database side of the write, pending until the card has taken it.
  try {
    StageWithIntentWritten(w, x);
  } catch (...) {
    // Whatever stopped it (the boundary makes the status): not written.
    Abandon(db, x);
    throw;
  }
  Crash(w, "staged");
  const int32_t rc = w.call();
  WriteDailyLog(w.logLine(rc));
  if (rc < 0) {
    Abandon(db, x);
    return rc;
  }
  Crash(w, "written");
  // The card has it: the database says so at once. A commit that fails
  // leaves the intent, which the next call resolves from the card.
  ctx.cardBxh.clear();
  CommitWork(db);
  Crash(w, "committed");
  return FinishCardWrite(w, x);
}

}  // namespace medsettle
