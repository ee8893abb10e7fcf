// in_jzmx: one billed item of a registered visit, with its amount, the part
// the patient pays himself and the item's authentication code.
//
// Decisions where the rules leave a gap:
//  - The code's input has a ninth "%.0f" field without a value. It is 0
//    (printed "0"), so that anyone can rebuild the input from the row:
//    jzbj jzh xmbj xh yzrq xmdm dj*10000 sl*100 0 (see docs/catalogue.md).
//  - Prices, quantities and ratios are read by their leading number (atof
//    rule); "inf", "nan" or a number too large for a double read that way
//    too. Such an item would be stored with amounts that are no amounts (or
//    with NULL on some backends), so it is refused as an amount the
//    database cannot hold: -200, a message naming the four values, nothing
//    written.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "frame/context.h"
#include "frame/engine_forms.h"
#include "frame/errors.h"
#include "frame/recordset.h"
#include "frame/row_inputs.h"
#include "frame/rowcode.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/visit_row.h"
#include "frame/shown_statement.h"
#include "visit.h"

namespace medsettle {
namespace {

// All 22 columns in the table's order.
constexpr char kInsertItem[] =
    "insert into tbl_jzxmmx values (?, ?, '0', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '123', ?, "
    "'N', ?, ?)";

// The item and the look-up of its visit in one round trip: the row goes in
// only where the visit is registered (the look-up's key follows the row's
// values). The operator is shown kInsertItem, the insert it stands for.
constexpr char kInsertItemOfVisit[] =
    "insert into tbl_jzxmmx select ?, ?, '0', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '123', ?, "
    "'N', ?, ? where exists (select 1 from tbl_jzxx where jzh = ? and jzbj = ?)";

// The value a "%.2f" text of x holds, so the row keeps what was printed.
// Read back as it was printed: FixedText's point is the C locale's whatever
// the caller's locale says.
double TwoDecimals(double x) {
  const std::string text = FixedText(x, 2);
  double value = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{}) return x;
  return value;
}

struct Amounts {
  double je = 0;
  double zfje = 0;
};

// The part of the price above a positive reference price is the patient's
// in full; the ratio applies to the rest.
Amounts ComputeAmounts(double dj, double ckdj, double sl, double zfbl) {
  Amounts a;
  a.je = dj * sl;
  if (ckdj > 0 && ckdj < dj)
    a.zfje = ((dj - ckdj) + zfbl * ckdj) * sl;
  else
    a.zfje = zfbl * dj * sl;
  return a;
}

// The visit looked up alone, shown when refused.
bool VisitRegistered(Database &db, const Params &visitKey) {
  ShownStatement shown;
  shown.Set(kVisitRowSql, visitKey);
  CRecordsetEx rs(db);
  rs.OpenSql(kVisitRowSql, visitKey);
  return !rs.IsEOF();
}

Outcome VisitNotFound(const VisitItem &item) {
  return Outcome::Stored(Status::kNotFound, FormatRuntime(MEDSETTLE_CP936("找不到就诊号!jzh=%s,jzbj=%s!"),
                                                          item.jzh.c_str(), item.jzbj.c_str()));
}

}  // namespace

Outcome InJzmx(const VisitItem &item) {
  SettleContext &ctx = Context();

  // Item kind by invoice category.
  const std::string xmbj = item.fpgb < 3 ? "10" : "20";

  // The visit must be registered under this number and kind: looked up
  // with the insert (below), or first and alone when the item is refused
  // before it, so that a missing visit is still what the caller hears of.
  const Params visitKey = VisitRowKey(item.jzh, item.jzbj);

  const double dj = LeadingNumber(item.dj);
  const double ckdj = LeadingNumber(item.ckdj);
  const double sl = LeadingNumber(item.sl);
  const double zfbl = LeadingNumber(item.zfbl);
  const Amounts amounts = ComputeAmounts(dj, ckdj, sl, zfbl);
  // Beyond the columns' ranges the server refuses the row and SQLite would
  // keep it, to overflow every amount text computed from it later.
  const bool fits = std::fabs(dj) < 1e10 && std::fabs(ckdj) < 1e10 && std::fabs(sl) < 1e9 &&
                    std::fabs(zfbl) < 1e3 && std::fabs(amounts.je) < 1e10 && std::fabs(amounts.zfje) < 1e10;
  for (double v : {dj, ckdj, sl, zfbl, amounts.je, amounts.zfje, dj * 10000, sl * 100}) {
    if (!std::isfinite(v) || !fits) {
      if (!VisitRegistered(ctx.database, visitKey)) return VisitNotFound(item);
      return Outcome::Stored(Status::kDatabase, FormatRuntime(MEDSETTLE_CP936("金额无效!dj=%s,ckdj=%s,sl=%s,zfbl=%s"),
                                                              item.dj.c_str(), item.ckdj.c_str(),
                                                              item.sl.c_str(), item.zfbl.c_str()));
    }
  }

  // The item's code; nothing is written or shown when it cannot be made.
  std::string code = kPlaceholderRowCode;
  if (ctx.dac != 0) {
    const std::string input = ItemRowInput(item.jzbj, item.jzh, xmbj, item.xh, item.yzrq, item.xmdm, dj, sl);
    if (MakeRowCode(ctx.deskey, input, code) == 1)
      return VisitRegistered(ctx.database, visitKey) ? Outcome(Status::kCode) : VisitNotFound(item);
  }

  // The row, amounts as "%.2f" prints them, and the visit's key after it
  // for the look-up: the insert shown on a refusal takes only the row's.
  Params row = ParamsOf(Param::Text(item.jzbj),
                        Param::Text(item.jzh),
                        Param::Text(xmbj),
                        Param::Int(item.xh),
                        Param::Text(item.yzrq),
                        Param::Text(item.xmdm),
                        Param::Text(item.xmmc),
                        Param::Int(item.fpgb),
                        Param::Text(item.gg),
                        Param::Text(item.dwmc),
                        StoredNumber(ctx.database, dj, "tbl_jzxmmx", "dj"),
                        StoredNumber(ctx.database, ckdj, "tbl_jzxmmx", "ckdj"),
                        StoredNumber(ctx.database, sl, "tbl_jzxmmx", "sl"),
                        StoredNumber(ctx.database, zfbl, "tbl_jzxmmx", "zfbl"),
                        Param::Double(TwoDecimals(amounts.zfje)),
                        Param::Double(TwoDecimals(amounts.je)),
                        Param::Text(item.ysxm),
                        Param::Text(item.czy),
                        Param::Text(code),
                        visitKey[0],
                        visitKey[1]);
  ShownStatement shown;
  shown.StandsFor(kInsertItemOfVisit, kInsertItem, row);
  int64_t inserted = 0;
  try {
    inserted = ExecuteCountingRows(ctx.database, kInsertItemOfVisit, row);
  } catch (const ProgrammingError &) {
    throw;
  } catch (const DbError &refused) {
    // Which half was refused: the look-up alone is refused alike when it
    // was the look-up's, and is shown as ever; otherwise it was the
    // insert's, shown with the insert, unless there is no visit to insert
    // for.
    const std::exception_ptr first = std::current_exception();
    bool registered = false;
    try {
      CRecordsetEx rs(ctx.database);
      rs.OpenSql(kVisitRowSql, visitKey);
      registered = !rs.IsEOF();
    } catch (const DbError &again) {
      if (again.state() == refused.state() && again.message() == refused.message()) {
        ShownStatement lookUp;
        lookUp.Set(kVisitRowSql, visitKey);
        throw;
      }
      std::rethrow_exception(first);
    }
    if (!registered) return VisitNotFound(item);
    std::rethrow_exception(first);
  }
  if (inserted == 0) return VisitNotFound(item);
  return Status::kOk;
}

}  // namespace medsettle
