#include "exchange.h"

#include "card/card_layout.h"
#include "card/card_read.h"
#include "card/reader_binding.h"
#include "frame/connection.h"
#include "frame/context.h"
#include "frame/datetime.h"
#include "frame/person_row.h"
#include "frame/daily_log.h"
#include "frame/status.h"
#include "frame/test_hook.h"
#include "frame/text.h"
#include "frame/transaction.h"
#include "settle/card_exchange.h"
#include "writeback/intent_table.h"
#include "writeback/journal.h"
#include "writeback/open_rows.h"

namespace medsettle {
namespace {

void Crash(const CardIntent &x, const char *step) {
  CrashPoint((std::string(x.exportName()) + ":" + step).c_str());
}

// A step after the card call: the journal follows it without a sync. Lost
// (a power cut, a disk gone), the next call finds the earlier state and
// decides from the rows or the card as well. Only this counter's intents.
// Nor does a failure of it (no memory included) change the export's result:
// what it would have said the rows or the card say as well.
void Mark(Journal &journal, CardIntent &x, WriteState s) noexcept {
  x.state = s;
  if (x.seq == 0) return;
  try {
    std::string problem;
    journal.Record(x, false, problem);
  } catch (...) {
  }
}

// A statement on the central table, committed at once and with nothing of
// the caller's: through the library's connection of its own (autocommit).
// SQLite serves one counter, whose journal is then the whole record: a
// second connection can commit there only while the counter's own
// transaction has written nothing (its write lock) and after it has ended
// its read (a snapshot older than that commit could not write any more), so
// the read-only transaction is ended first; with writes of the caller's
// pending the statement goes with them instead.
void CentralNow(const Query &q) {
  SettleContext &ctx = Context();
  if (ctx.database.isSQLite()) {
    if (ctx.database.pending().writes > 0) {
      ExecuteStatement(ctx.database, q.sql, q.values);
      return;
    }
    CommitWork(ctx.database);
  }
  if (!ctx.intentLink.IsOpen()) ctx.intentLink.Open(ctx.database.completedConnectString(), kTimeoutSeconds);
  ExecuteStatement(ctx.intentLink, q.sql, q.values);
}

// Not written: the journal, and the central table (where a failure is passed
// over: the next call finds the card unchanged and decides alike).
void Abandon(Journal &journal, CardIntent &x) {
  Mark(journal, x, WriteState::NotWritten);
  if (!Context().intentTable) return;
  try {
    CentralNow(CentralStateChange(x, WriteState::NotWritten));
  } catch (const DbError &) {
  }
}

// The card read back after the rows were committed (ahead of `reads`, or
// before this call), the person's row following it; then the exchange row's
// read-back totals, committed.
Outcome FinishCardWrite(const CardWrite &w, CardIntent &x, CardReadQueries &reads) {
  SettleContext &ctx = Context();
  Database &db = ctx.database;
  // The last card read is this card's again only once it has been read back.
  ctx.cardBxh.clear();
  // The refund's exchange row and the person's totals, read after the
  // person's row is committed, in its message where the driver takes it.
  QueryBatch after(db);
  const bool closeRowRead = !w.closeRow.sql.empty();
  QueryBatch::Handle closeRow;
  if (closeRowRead) closeRow = after.Add(w.closeRow);
  const QueryBatch::Handle totals = after.Add(PersonTotalsQuery(x.bxh));
  Outcome read = IcReadScratch(reads, &after);
  if (read.status() < 0 && w.readBackDecides) return read;
  Crash(x, "read-back");
  int32_t id = x.xid;
  if (closeRowRead) id = w.closeRowId(after.Take(closeRow));
  std::vector<Query> writes{ReadBackWrite(w.closeSql, id, DecodePerson(after.Take(totals), kReadBackTotalsColumns))};
  after.Close();
  if (ctx.intentTable) writes.push_back(CentralStateChange(x, WriteState::Done));
  // The journal's last line, made before the commit: once the rows say
  // done, nothing may keep the journal from saying so.
  // With no other write open the journal is emptied, so that it stays a
  // few lines long.
  CardIntent done = x;
  done.state = WriteState::Done;
  const Journal &journal = w.journal;
  const bool alone = x.seq != 0 && !journal.OthersOpen(x.seq);
  const std::string line = x.seq == 0 || alone ? std::string() : JournalLine(done) + "\n";
  // The rows closed and committed in one message where the driver takes
  // it: a crash before the commit finds them as a crash before the writes.
  Crash(x, "closed");
  ExecuteAndCommit(db, writes);
  x.state = WriteState::Done;
  if (alone)
    journal.Empty();
  else if (!line.empty())
    journal.AppendLine(line);
  // What the read-back said, and done.
  return read.Then(Status::kOk);
}

// The card read back with no rows to commit first (only the read-back was
// left).
Outcome FinishCardWrite(const CardWrite &w, CardIntent &x) {
  CardReadQueries reads(Context().database, nullptr);
  return FinishCardWrite(w, x, reads);
}

// The card has the write: the rows say so, committed at once, and the card
// read back; its first reads in the rows' message after their commit where
// the driver takes it.
Outcome CompleteRows(CardWrite &w, CardIntent &x) {
  SettleContext &ctx = Context();
  Database &db = ctx.database;
  ctx.cardBxh.clear();
  std::optional<ExpectedCard> card;
  if (w.jgbm) card = ExpectedCard{x.kh, x.bxh, *w.jgbm};
  CardReadQueries reads(db, card ? &*card : nullptr);
  // A failure leaves nothing of the rows behind for a later commit: they
  // go together or not at all (the caller's own pending work, where there
  // is any, is left as the interface leaves it).
  // The commit goes with them where the driver takes it; refused, the
  // rows are rolled back as a refused write's are (PostgreSQL ends the
  // transaction of a refused commit itself). Whether a refused message's
  // commit landed the rows themselves tell.
  const bool callersWork = db.pending().writes > 0;
  try {
    std::vector<Query> writes = w.rows(x);
    if (ctx.intentTable) writes.push_back(CentralStateChange(x, WriteState::Written));
    reads.batch.ExecuteAndCommitFirst(writes, [&] { return RowsOf(db, x) != RowsState::Open; });
  } catch (const DbError &) {
    if (!callersWork) RollBackWork(db);
    throw;
  }
  Mark(w.journal, x, WriteState::Written);
  Crash(x, "committed");
  return FinishCardWrite(w, x, reads);
}

std::optional<CardReading> ReadTheCard(int32_t &rc) {
  const std::vector<CardFieldSpan> layout = ReadCardLayout(Context().database);
  const GetNewResult got = ReaderGetNew();
  rc = got.rc;
  if (got.rc < 0) return std::nullopt;
  return CardReading{got.cardNumber, CardStateOf(CutCardFields(got.cardData, layout))};
}

Outcome Refuse(const CardIntent &x, Verdict v) {
  return Outcome::Stored(Status::kRefused, FormatRuntime(
      v == Verdict::OtherCard
          ? MEDSETTLE_CP936("读卡器中的卡不是上次写卡的卡!jzh=%s,bxh=%s:请放入该人员的卡后再次调用%s,"
                            "或运行medsettle pending查看")
          : MEDSETTLE_CP936("无法确认上次写卡是否成功!jzh=%s,bxh=%s:卡上看不出该次写卡是否已写入,请勿再次调用%s;"
                            "运行medsettle pending并交管理员处理"),
      x.jzh.c_str(), x.bxh.c_str(), x.exportName()));
}

}  // namespace

Journal CounterJournal() { return Journal::OfCounter(CurrentDirectory()); }

Outcome OpenIntentInJournal(const Journal &journal, CardCall call, const std::string &bxh, const std::string &jzh,
                            const std::string &jzbj, std::optional<CardIntent> &open) {
  std::vector<CardIntent> all;
  std::string problem;
  if (!journal.ReadOpen(all, problem)) return Outcome::Stored(Status::kRefused, std::move(problem));
  open.reset();
  for (const CardIntent &x : all)
    if (x.call == call && x.bxh == bxh && x.jzh == jzh && x.jzbj == jzbj) open = x;
  return Status::kOk;
}

std::optional<Outcome> Resolve(CardWrite &w, const CardIntent &found, RowsState rows) {
  CardIntent open = found;
  Decision d = Decide(open, rows, nullptr);
  std::optional<CardReading> card;
  if (d.next == Next::NeedCard) {
    int32_t rc = 0;
    card = ReadTheCard(rc);
    if (!card) return Outcome::Reader(rc);
    d = Decide(open, rows, &*card);
  }
  switch (d.next) {
    case Next::Finished:
      // The earlier call wrote everything but never said so (killed, or
      // the answer to its last commit lost): this call is its answer.
      Mark(w.journal, open, WriteState::Done);
      if (Context().intentTable) CentralNow(CentralStateChange(open, WriteState::Done));
      return Outcome(Status::kOk);
    case Next::ReadBack:
      return FinishCardWrite(w, open);
    case Next::CompleteRows: {
      // The card call's log line, where the crash came before it.
      Outcome logged;
      if (open.state == WriteState::Attempted &&
          !DailyLogHas(open.call == CardCall::Mod ? "sInPut=(" + open.text + ")" : open.text, open.when))
        logged.Also(WriteDailyLog(w.logLine(open)));
      return logged.Then(CompleteRows(w, open));
    }
    case Next::WriteAgain:
      Abandon(w.journal, open);
      return std::nullopt;
    case Next::NeedCard:
    case Next::Refuse:
      break;
  }
  return Refuse(open, d.verdict);
}

Outcome RunCardWrite(CardWrite &w) {
  SettleContext &ctx = Context();
  CardIntent &x = w.intent;
  x.desk = w.journal.desk();
  x.when = LocalTimeText();
  x.state = WriteState::Attempted;
  Crash(x, "checked");
  if (ctx.com <= 0) {
    // No reader: no card to write twice, nothing to record; the text is
    // logged all the same.
    Outcome logged;
    logged.Also(WriteDailyLog(w.logLine(x)));
    return logged.Then(CompleteRows(w, x));
  }

  // The intent, on the disk before the card is touched.
  std::string problem;
  if (!w.journal.Record(x, true, problem)) return Outcome::Stored(Status::kRefused, std::move(problem));
  Crash(x, "intended");
  if (ctx.intentTable) {
    try {
      CentralNow(CentralInsert(x));
    } catch (const DbError &) {
      Mark(w.journal, x, WriteState::NotWritten);
      throw;
    }
  }
  Crash(x, "staged");

  const int32_t rc = w.call(x.status);
  x.rc = rc;
  // The log line never changes the result: its failure is only told.
  Outcome logged;
  logged.Also(WriteDailyLog(w.logLine(x)));
  if (rc < 0) {
    Abandon(w.journal, x);
    return logged.Then(Outcome::Reader(rc));
  }
  Mark(w.journal, x, WriteState::Called);
  Crash(x, "written");
  // A commit that fails leaves the intent, which the next call resolves.
  return logged.Then(CompleteRows(w, x));
}

Outcome ReportOpenIntents() {
  std::vector<CardIntent> open;
  std::string problem;
  if (!CounterJournal().ReadOpen(open, problem)) return Outcome::Stored(Status::kOk, problem);
  Outcome out;
  for (const CardIntent &x : open)
    out.Also(Outcome::Stored(Status::kOk, FormatRuntime(
        x.call == CardCall::Mod
            ? MEDSETTLE_CP936("上次退药写卡未完成!jzh=%s,bxh=%s:请读该人员的卡后再次调用mz_ty(不会重复退款),"
                              "或运行medsettle pending查看")
            : MEDSETTLE_CP936("上次写卡未完成!jzh=%s,bxh=%s:请读该人员的卡后再次调用ic_write(不会重复扣款),"
                              "或运行medsettle pending查看"),
        x.jzh.c_str(), x.bxh.c_str())));
  return out;
}

}  // namespace medsettle
