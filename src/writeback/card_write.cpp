// The card write-back: pays the card share of a settled visit and writes the
// person's new totals to the card, exactly once through the two-phase
// exchange (exchange.h): a call after any failure, a crash included,
// completes the rows when the card already has the payment and pays only
// when it has not.
//
// The exchange row taken is the newest pending one of a settlement (TYBZ
// '0'): a refund's row is mz_ty's own, and its totals must never be paid
// from the card.
#include "card_write.h"

#include <cmath>
#include <optional>
#include <string>

#include "card/blacklist.h"
#include "card/reader_binding.h"
#include "frame/context.h"
#include "frame/datetime.h"
#include "frame/exchange_row.h"
#include "frame/money.h"
#include "frame/recordset.h"
#include "frame/row_inputs.h"
#include "frame/rowcode.h"
#include "frame/shown_statement.h"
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
namespace {

constexpr char kStampVisitSql[] =
    "update tbl_jzxx set jzrq2 = ?, fysl = (select count(*) from tbl_jzxmmx where jzbj = ? and jzh = ?), "
    "dac = ? where jzbj = ? and jzh = ?";
constexpr char kCloseExchangeSql[] = "update tbl_jzicxx set bj = 'Y' where id = ? and bj = 'N'";

}  // namespace

Outcome IcWrite(const char *recordHead1, const char *recordHead2, const char *jzh, const char *bxh,
                const char *payAmount, const char *recordAmount, const char *jzrq2, const char *jzbj) {
  SettleContext &ctx = Context();
  Database &db = ctx.database;
  const bool outpatient = std::string(jzbj) == "10";

  // The settlement time.
  auto when = ParseDateTime(jzrq2);
  if (!when)
    return Outcome::Stored(Status::kRefused,
                           FormatRuntime(MEDSETTLE_CP936("结算时间错误!%s并非yyyy-mm-dd hh:mm:ss格式"), jzrq2));
  const std::string stamp = CardTimestamp(*when);
  // The reader takes the amount as fen to debit: a negative or absurd one
  // would credit the card or overflow its field.
  const double pay = LeadingNumber(payAmount);
  if (!std::isfinite(pay) || pay < 0 || pay >= 1e9)
    return Outcome::Stored(Status::kRefused, FormatRuntime(MEDSETTLE_CP936("扣卡金额错误!pay_amount=%s"), payAmount));
  // An earlier call that did not finish comes first: its outcome is on the
  // card, not in a second payment. This counter's journal; else, where the
  // insurer keeps it, the central record (another desk's).
  Journal journal = CounterJournal();
  std::optional<CardIntent> open;
  if (Outcome read = OpenIntentInJournal(journal, CardCall::Purchase, bxh, jzh, jzbj, open); !read.ok()) return read;

  // A database error that stops the write is shown with the statement it
  // came from (a commit's with the last write before it).
  ShownStatement shown;
  if (!open && ctx.intentTable) {
    const Query q = CentralOpenQuery(bxh, jzh, jzbj, "0");
    CRecordsetEx rs(db);
    rs.OpenSql(q.sql, q.values);
    open = CentralIntentOf(rs);
  }

  // What the write starts from, each read where it is needed, in one round
  // trip where the driver takes several queries.
  QueryBatch reads(db);
  const QueryBatch::Handle exchangeRow = reads.Add(NewestPendingExchangeQuery(bxh, jzh, jzbj));
  // The visit row, all its columns: its code's columns are taken by their
  // place.
  const QueryBatch::Handle visitRow = reads.Add(VisitRowQuery(jzh, jzbj));
  const QueryBatch::Handle personRow = reads.Add(PersonQuery(bxh));
  const QueryBatch::Handle blacklistRow = reads.Add(BlacklistOfPersonQuery(bxh));
  // The newest pending exchange row.
  std::optional<int32_t> exchangeId;
  CardTotals after;
  int32_t zzycs = 0;
  {
    CRecordsetEx &rs = reads.Take(exchangeRow);
    if (!rs.IsEOF()) {
      const ExchangeRow x = DecodeExchange(rs, kNewestPendingExchangeColumns);
      exchangeId = x.id;
      zzycs = x.zzycs;
      after = x.z;
    }
  }
  // The visit row as stored, before this call changes it, and its new code.
  bool visitFound = false;
  std::string code = kPlaceholderRowCode;
  int32_t codeMade = 0;
  {
    CRecordsetEx &rs = reads.Take(visitRow);
    visitFound = !rs.IsEOF();
    if (visitFound && ctx.dac != 0)
      codeMade = MakeRowCode(ctx.deskey, DecodeVisit(rs, kVisitCodeOfWholeRow).code.Input(), code);
  }
  // The person's card number, and the blacklist where the person's row
  // gives the card number alike (else on its own, below).
  PersonRow insured;
  Outcome personFound;
  std::optional<Outcome> verdict;
  if ((exchangeId || open) && visitFound && codeMade == 0) {
    CRecordsetEx &rs = reads.Take(personRow);
    personFound = ReadInsuredPerson(rs, bxh, insured);
    if (personFound.ok() && BlacklistOfPersonHolds(rs, insured.khStored)) {
      verdict = BlacklistVerdictOf(reads.Take(blacklistRow), jzbj, bxh);
    }
  }
  reads.Close();

  // The database side of the payment, committed as soon as the card has it:
  // the visit stamped with the number of its items, counted in the update,
  // and the exchange row closed.
  CardWrite w(journal);
  w.rows = [&](const CardIntent &x) -> std::vector<Query> {
    return {{kStampVisitSql,
             {Param::Text(jzrq2), Param::Text(jzbj), Param::Text(jzh), Param::Text(code), Param::Text(jzbj),
              Param::Text(jzh)}},
            {kCloseExchangeSql, {Param::Int(x.xid)}}};
  };
  w.call = [&](std::string &) { return ReaderPurchase(w.intent.text, w.intent.amount); };
  w.logLine = [](const CardIntent &x) { return x.text; };
  w.readBackDecides = true;
  w.closeSql = kWriteReadBackSql;

  auto visitNotFound = [&] {
    return Outcome::Stored(Status::kNotFound,
                           FormatRuntime(MEDSETTLE_CP936("找不到该人员的就诊信息!jzh=%s,jzbj=%s"), jzh, jzbj));
  };
  if (open) {
    if (!visitFound) return visitNotFound();
    if (codeMade != 0) return Status::kCode;
    if (std::optional<Outcome> resolved = Resolve(w, *open, SettlementRows(db, open->xid))) {
      // What the reads said comes first, as they said it.
      Outcome said;
      said.Also(std::move(personFound));
      if (verdict) said.Also(std::move(*verdict));
      return said.Then(std::move(*resolved));
    }
  }

  if (!exchangeId)
    return Outcome::Shown(Status::kRefused, outpatient ? MEDSETTLE_CP936("请先调用门诊计算函数!")
                                                       : MEDSETTLE_CP936("请先调用住院计算函数!"));
  if (!visitFound) return visitNotFound();
  if (codeMade != 0) return Status::kCode;
  if (!personFound.ok()) return personFound;
  if (!verdict) verdict = BlacklistVerdict(jzbj, bxh, insured.kh);
  if (!verdict->ok()) return std::move(*verdict);

  // The card-record text and the amount, in whole fen, of the totals once
  // the visit is on the card (Z).
  const double recordYuan = LeadingNumber(recordAmount);
  PurchaseRecord record;
  record.lead = std::string(recordHead1) + recordHead2 + insured.kh;
  record.after = after;
  record.recordAmount = FenOfYuan(recordYuan);
  record.outpatient = outpatient;
  record.zycs = zzycs;
  record.time = stamp;
  // The journal keeps the text whole, or its witness would be of another
  // write; an amount wider than its field would shift the card's fields.
  if (!std::isfinite(recordYuan) || !record.Fits())
    return Outcome::Stored(Status::kRefused, FormatRuntime(MEDSETTLE_CP936("写卡数据过长!jzh=%s"), jzh));

  CardIntent &x = w.intent;
  x.call = CardCall::Purchase;
  x.jzbj = jzbj;
  x.jzh = jzh;
  x.bxh = bxh;
  x.kh = insured.kh;
  x.xid = *exchangeId;
  w.jgbm = insured.jgbm;
  x.text = record.Text();
  const Fen debit = FenOfYuan(pay);
  x.amount = Fen8(debit);
  // The card as ic_read last read it (the person's row follows the card);
  // where the balance came from the card-data server it is not the card's.
  x.before.grzhje = insured.grzhje;
  x.before.grzhjeKnown = !(ctx.load == 1 && !insured.cbxz.empty() && insured.cbxz.back() == '1');
  x.before.zycs = insured.zycs;
  x.before.totals = insured.Totals();
  x.after = x.before;
  x.after.grzhje -= debit;
  x.after.totals = after;
  // An outpatient record carries "00" admissions: the card keeps its count.
  if (!outpatient) x.after.zycs = zzycs;
  return RunCardWrite(w);
}

}  // namespace medsettle
