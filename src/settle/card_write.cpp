// The card write-back. The card and the database cannot change in one
// transaction; the two-phase exchange (card_exchange.h) records the intent
// before the card is paid, so that a call after any failure, a crash
// included, pays once: it completes the rows when the card already has the
// payment and pays only when it has not.
//
// The exchange row taken is the newest pending one of a settlement (TYBZ
// '0'): a refund's row is mz_ty's own, and its totals must never be paid
// from the card.
#include "card_write.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "card/blacklist.h"
#include "card/card_layout.h"
#include "card/card_read.h"
#include "card/reader_binding.h"
#include "frame/connection.h"
#include "frame/context.h"
#include "frame/datetime.h"
#include "frame/messages.h"
#include "frame/daily_log.h"
#include "frame/recordset.h"
#include "frame/row_inputs.h"
#include "frame/rowcode.h"
#include "frame/shown_statement.h"
#include "frame/status.h"
#include "frame/text.h"
#include "settle/card_exchange.h"
#include "settle/settle_rows.h"

namespace medsettle {
namespace {

// The visit row as its code sees it.
const std::string kVisitRowSql =
    std::string("select ") + kVisitCodeColumns + " from tbl_jzxx where jzh = ? and jzbj = ?";

// The newest exchange row of a settlement, with its id, when it is still
// pending. A settlement computed twice leaves an older 'N' row behind the one
// the card took: once the newest is written, that older row is no longer the
// visit's settlement, and paying it would charge the card a second time.
constexpr char kNewestExchangeSql[] =
    "select id, zzycs, zfpljje, ztcljje, zgwyljje, ztsbzlj from tbl_jzicxx where id = "
    "(select max(id) from tbl_jzicxx where scbm = ? and jzh = ? and jzbj = ? and tybz = '0') "
    "and bj = 'N'";

constexpr char kStampVisitSql[] =
    "update tbl_jzxx set jzrq2 = ?, fysl = (select count(*) from tbl_jzxmmx where jzbj = ? and jzh = ?), "
    "dac = ? where jzbj = ? and jzh = ?";
constexpr char kCloseExchangeSql[] = "update tbl_jzicxx set bj = 'Y' where id = ? and bj = 'N'";

}  // namespace

int32_t IcWrite(const char *recordHead1, const char *recordHead2, const char *jzh, const char *bxh,
                const char *payAmount, const char *recordAmount, const char *jzrq2, const char *jzbj) {
  SettleContext &ctx = Context();
  Database &db = ctx.database;
  const bool outpatient = std::string(jzbj) == "10";

  // The settlement time.
  auto when = ParseDateTime(jzrq2);
  if (!when) {
    ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("结算时间错误!%s并非yyyy-mm-dd hh:mm:ss格式"), jzrq2));
    return -1;
  }
  const std::string stamp = CardTimestamp(*when);
  // The reader takes the amount as fen to debit: a negative or absurd one
  // would credit the card or overflow its field.
  const double pay = LeadingNumber(payAmount);
  if (!std::isfinite(pay) || pay < 0 || pay >= 1e9) {
    ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("扣卡金额错误!pay_amount=%s"), payAmount));
    return -1;
  }

  // The statement being run, shown when a database error stops the write.
  ShownStatement step;
  {
    // What the write starts from, each read where it is needed, in one round
    // trip where the driver takes several queries.
    const std::string newestSql = std::string(kNewestExchangeSql);
    const Query person = PersonQuery(bxh);
    QueryBatch reads(db, {OpenIntentQuery(bxh, jzh, jzbj, "0"),
                          {newestSql, {Param::Text(bxh), Param::Text(jzh), Param::Text(jzbj)}},
                          {kVisitRowSql, {Param::Text(jzh), Param::Text(jzbj)}},
                          person,
                          BlacklistOfPersonQuery(bxh),
                          {kCardLayoutSql, {}}});
    // An earlier call that did not finish comes first: its outcome is on
    // the card, not in a second payment.
    step = "select … from tbl_jzicyt where SCBM = ? and JZH = ? and JZBJ = ? and TYBZ = '0' and ZT in ('A', 'W')";
    const std::optional<CardIntent> open = OpenIntentOf(reads.Next());
    CardWrite w;
    w.name = "ic_write";
    w.readBackDecides = true;
    w.closeSql = kWriteReadBackSql;
    if (open && open->zt == kIntentWritten) {
      reads.Close();
      return FinishCardWrite(w, *open);
    }

    // The exchange row: the newest pending one of the visit (that of the open
    // intent when there is one).
    std::string id;
    std::string zzycs, zfpljje, ztcljje, zgwyljje, ztsbzlj;
    auto readExchange = [&](CRecordsetEx &rs, int first) {
      if (rs.IsEOF()) return false;
      if (first > 0) id = ColumnText(rs, 0);
      zzycs = ColumnText(rs, first);
      zfpljje = ColumnText(rs, first + 1);
      ztcljje = ColumnText(rs, first + 2);
      zgwyljje = ColumnText(rs, first + 3);
      ztsbzlj = ColumnText(rs, first + 4);
      return true;
    };
    bool pending = false;
    if (open) {
      reads.Skip();
      id = std::to_string(open->xid);
      step = "select zzycs, zfpljje, ztcljje, zgwyljje, ztsbzlj from tbl_jzicxx where id = ? and bj = 'N'";
      CRecordsetEx rs(db);
      rs.OpenSql(step.text(), {Param::Int(open->xid)});
      pending = readExchange(rs, 0);
    } else {
      step = newestSql;
      pending = readExchange(reads.Next(), 1);
    }
    if (!pending) {
      ShowMessage(outpatient ? MEDSETTLE_CP936("请先调用门诊计算函数!") : MEDSETTLE_CP936("请先调用住院计算函数!"));
      return -1;
    }
    const int32_t exchangeId = LeadingInt(id);

    // The visit row as stored, before this call changes it.
    step = kVisitRowSql;
    std::string code = kPlaceholderRowCode;
    {
      CRecordsetEx &rs = reads.Next();
      if (rs.IsEOF()) {
        ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到该人员的就诊信息!jzh=%s,jzbj=%s"), jzh, jzbj));
        return -400;
      }
      // Its new code.
      if (ctx.dac != 0) {
        const std::string input = VisitCodeRow::Read(rs, 0).Input();
        if (MakeRowCode(ctx.deskey, input, code) != 0) return -300;
      }
    }

    // The person's card number.
    step = person.sql;
    InsuredPerson insured;
    bool personHolds = false;
    {
      CRecordsetEx &rs = reads.Next();
      if (const int32_t rc = ShowNow(ReadInsuredPerson(rs, bxh, insured)); rc != +Status::kOk) return rc;
      personHolds = BlacklistOfPersonHolds(rs, insured.khStored);
    }
    const std::string &kh = insured.kh;
    // The card layout is taken where the card is read.
    w.layout = [&] {
      std::vector<CardFieldSpan> spans = CardLayoutOf(reads.Next());
      reads.Close();
      return spans;
    };

    // The blacklist: read with the person where the person's row gives the
    // card number alike, else on its own.
    std::optional<int32_t> verdict;
    if (personHolds) {
      if (std::optional<Outcome> of = BlacklistVerdictOf(reads.Next(), jzbj, bxh)) verdict = ShowNow(std::move(*of));
    } else {
      reads.Skip();
    }
    if (!verdict) verdict = ShowNow(BlacklistVerdict(jzbj, bxh, kh));
    if (*verdict != 1) return +Status::kBlacklisted;

    // The card-record text and the amount, in whole fen, of the totals once
    // the visit is on the card (Z).
    const CardTotals after{LeadingNumber(zfpljje), LeadingNumber(ztcljje), LeadingNumber(zgwyljje),
                           LeadingNumber(ztsbzlj)};
    const std::string record =
        outpatient ? Format("%s%s%s%08.0f%08.0f%08.0f00%08.0f%08.0f%s", recordHead1, recordHead2, kh.c_str(),
                            after.tsbzljje * 100, after.gwyljje * 100, LeadingNumber(recordAmount) * 100,
                            after.tcljzfje * 100, after.fpje * 100, stamp.c_str())
                   : Format("%s%s%s%08.0f%08.0f%08.0f%02d%08.0f%08.0f%s", recordHead1, recordHead2, kh.c_str(),
                            after.tsbzljje * 100, after.gwyljje * 100, LeadingNumber(recordAmount) * 100,
                            LeadingInt(zzycs), after.tcljzfje * 100, after.fpje * 100, stamp.c_str());
    const std::string amount = Format("%08.0f", pay * 100);
    // The intent keeps the text whole, or its witness would be of another write.
    if (record.size() > kMaxCardWriteText) {
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("写卡数据过长!jzh=%s"), jzh));
      return -1;
    }

    w.intent.jzbj = jzbj;
    w.intent.jzh = jzh;
    w.intent.tybz = "0";
    w.intent.scbm = bxh;
    w.intent.xid = exchangeId;
    w.intent.text = record;
    w.intent.amount = amount;
    w.effect.special = FenOf(after.tsbzljje);
    w.effect.civil = FenOf(after.gwyljje);
    w.effect.pooled = FenOf(after.tcljzfje);
    w.effect.invoice = FenOf(after.fpje);
    // An outpatient record carries "00" admissions: the card keeps its count.
    if (!outpatient) w.effect.admissions = LeadingInt(zzycs);
    w.effect.debit = std::strtoll(amount.c_str(), nullptr, 10);
    w.attempt = record;
    // The database side of the payment, committed as soon as the card has it.
    w.stage = [&](CardIntent &x) -> std::vector<Query> {
      // The visit stamped with the number of its items, counted in the
      // update, and the exchange row closed: sent with the intent written.
      return {{kStampVisitSql,
               {Param::Text(jzrq2), Param::Text(jzbj), Param::Text(jzh), Param::Text(code), Param::Text(jzbj),
                Param::Text(jzh)}},
              {kCloseExchangeSql, {Param::Int(x.xid)}}};
    };
    w.reaching = [&](size_t i) { step = i == 0 ? kStampVisitSql : kCloseExchangeSql; };
    // Pay; the record is logged whatever the reader answers.
    w.call = [&] { return ReaderPurchase(record, amount); };
    w.logLine = [&](int32_t) { return record; };
    // The log is the counter's evidence of what reached the card: without
    // it the card is not touched (the reason is shown and stored).
    if (ctx.com > 0 && !CheckDailyLogWritable()) return -1;
    // Without a reader no card is read: the reads are done with.
    if (ctx.com <= 0) reads.Close();
    return RunCardWrite(w, open);
  }
}

}  // namespace medsettle
