// The card and the database cannot change in one transaction, so the order
// is chosen to make every failure safe to retry:
//  - the visit stamp and the closing of the exchange row (BJ 'Y') run in the
//    open transaction before the card is paid, are committed as soon as the
//    card call succeeds and rolled back when it fails; a card write that
//    failed leaves the database as it was, and one that succeeded is never
//    followed by a database that still says "pending";
//  - the card is read back afterwards and only the read-back totals (H) are
//    written then, so a failure of the read-back leaves a closed row that no
//    retry can pay a second time.
#include "card_write.h"

#include <cmath>
#include <string>

#include "card/blacklist.h"
#include "card/card_read.h"
#include "card/reader_binding.h"
#include "frame/connection.h"
#include "frame/context.h"
#include "frame/daily_log.h"
#include "frame/datetime.h"
#include "frame/messages.h"
#include "frame/recordset.h"
#include "frame/row_inputs.h"
#include "frame/rowcode.h"
#include "frame/shown_statement.h"
#include "frame/test_hook.h"
#include "frame/text.h"
#include "frame/transaction.h"
#include "settle/card_exchange.h"

namespace medsettle {
namespace {

// The visit row as its code sees it.
const std::string kVisitRowSql =
    std::string("select ") + kVisitCodeColumns + " from tbl_jzxx where jzh = ? and jzbj = ?";

}  // namespace

int32_t IcWrite(const char *recordHead1, const char *recordHead2, const char *jzh, const char *bxh,
                const char *payAmount, const char *recordAmount, const char *jzrq2, const char *jzbj) {
  SettleContext &ctx = Context();
  Database &db = ctx.database;
  const bool outpatient = std::string(jzbj) == "10";

  // 1. Settlement time.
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
    // 2. The newest pending exchange row of the visit.
    CRecordsetEx rs(db);
    step = "select max(id) from tbl_jzicxx where scbm = ? and jzh = ? and jzbj = ? and bj = 'N'";
    rs.OpenSql(step.text(), {Param::Text(bxh), Param::Text(jzh), Param::Text(jzbj)});
    std::string id = rs.IsEOF() ? std::string() : ColumnText(rs, 0);
    rs.Close();
    bool pending = !id.empty();
    std::string zzycs, zfpljje, ztcljje, zgwyljje, ztsbzlj;
    if (pending) {
      step = "select zzycs, zfpljje, ztcljje, zgwyljje, ztsbzlj from tbl_jzicxx where id = ?";
      rs.OpenSql(step.text(), {Param::Int(LeadingInt(id))});
      pending = !rs.IsEOF();
      if (pending) {
        zzycs = ColumnText(rs, 0);
        zfpljje = ColumnText(rs, 1);
        ztcljje = ColumnText(rs, 2);
        zgwyljje = ColumnText(rs, 3);
        ztsbzlj = ColumnText(rs, 4);
      }
      rs.Close();
    }
    if (!pending) {
      ShowMessage(outpatient ? MEDSETTLE_CP936("请先调用门诊计算函数!") : MEDSETTLE_CP936("请先调用住院计算函数!"));
      return -1;
    }
    const int32_t exchangeId = LeadingInt(id);

    // 3. The visit row as stored, before this call changes it.
    step = kVisitRowSql;
    rs.OpenSql(step.text(), {Param::Text(jzh), Param::Text(jzbj)});
    if (rs.IsEOF()) {
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到该人员的就诊信息!jzh=%s,jzbj=%s"), jzh, jzbj));
      return -400;
    }
    // 4. Its new code.
    std::string code = kPlaceholderRowCode;
    if (ctx.dac != 0) {
      const std::string input = VisitCodeRow::Read(rs, 0).Input();
      if (MakeRowCode(ctx.deskey, input, code) != 0) return -300;
    }
    rs.Close();

    // 5. The person's card number.
    step = "select kh, ryxz, cbxz, jgbm from tbl_brxx where bxh = ?";
    rs.OpenSql(step.text(), {Param::Text(bxh)});
    if (rs.IsEOF()) {
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到该人员的信息!bxh=%s"), bxh));
      return -400;
    }
    const std::string kh = ColumnText(rs, 0);
    rs.Close();

    // 6. Blacklist.
    if (BlacklistVerdict(jzbj, bxh, kh) != 1) return +Status::kBlacklisted;

    // 7. The card-record text and the amount, in whole fen.
    const std::string record =
        outpatient ? Format("%s%s%s%08.0f%08.0f%08.0f00%08.0f%08.0f%s", recordHead1, recordHead2,
                            kh.c_str(), LeadingNumber(ztsbzlj) * 100, LeadingNumber(zgwyljje) * 100,
                            LeadingNumber(recordAmount) * 100, LeadingNumber(ztcljje) * 100,
                            LeadingNumber(zfpljje) * 100, stamp.c_str())
                   : Format("%s%s%s%08.0f%08.0f%08.0f%02d%08.0f%08.0f%s", recordHead1, recordHead2,
                            kh.c_str(), LeadingNumber(ztsbzlj) * 100, LeadingNumber(zgwyljje) * 100,
                            LeadingNumber(recordAmount) * 100, LeadingInt(zzycs),
                            LeadingNumber(ztcljje) * 100, LeadingNumber(zfpljje) * 100, stamp.c_str());
    const std::string amount = Format("%08.0f", pay * 100);

    // The log is the counter's evidence of what reached the card: without
    // it the card is not touched (the reason is shown and stored).
    if (ctx.com > 0 && !CheckDailyLogWritable()) return -1;

    CrashPoint("ic_write:checked");
    // The database side of the write, pending until the card has taken it:
    // rolled back when anything stops the write before that.
    TransactionScope unpaid(db);
    step = "select count(*) from tbl_jzxmmx where jzbj = ? and jzh = ?";
    rs.OpenSql(step.text(), {Param::Text(jzbj), Param::Text(jzh)});
    const int32_t items = rs.IsEOF() ? 0 : LeadingInt(ColumnText(rs, 0));
    rs.Close();
    step = "update tbl_jzxx set jzrq2 = ?, fysl = ?, dac = ? where jzbj = ? and jzh = ?";
    ExecuteStatement(db, step.text(),
                     {Param::Text(jzrq2), Param::Int(items), Param::Text(code), Param::Text(jzbj),
                      Param::Text(jzh)});
    step = "update tbl_jzicxx set bj = 'Y' where id = ? and bj = 'N'";
    ExecuteStatement(db, step.text(), {Param::Int(exchangeId)});

    CrashPoint("ic_write:stamped");
    // 8. and 9. Pay; the record is logged whatever the reader answers.
    int32_t paid = ctx.com > 0 ? ReaderPurchase(record, amount) : 0;
    // Once the card has it, nothing of the write may be rolled back.
    if (paid >= 0) unpaid.Keep(paid);
    WriteDailyLog(record);
    if (paid < 0) return paid;
    CrashPoint("ic_write:paid");

    // 10. The card has it: make the database say so at once.
    ctx.cardBxh.clear();
    step = "commit";
    CommitWork(db);
    CrashPoint("ic_write:committed");

    // 11. Read the card back so that the person's row follows it.
    int32_t read = IcReadScratch();
    if (read < 0) return read;
    CrashPoint("ic_write:read-back");

    // 12. and 13. The totals read back.
    step = kReadBackTotalsSql;
    const ReadBackTotals after = ReadPersonTotals(db, bxh);
    step = kWriteReadBackSql;
    WriteReadBack(db, kWriteReadBackSql, exchangeId, after);
    CrashPoint("ic_write:closed");
    step = "commit";
    CommitWork(db);
    return 1;
  }
}

}  // namespace medsettle
