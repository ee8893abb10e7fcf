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
#include <cmath>
#include <cstdlib>

#include "frame/connection.h"
#include "frame/context.h"
#include "frame/messages.h"
#include "frame/recordset.h"
#include "frame/row_inputs.h"
#include "frame/rowcode.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/shown_statement.h"
#include "visit.h"

namespace medsettle {
namespace {

constexpr char kFindVisit[] = "select * from tbl_jzxx where jzh = ? and jzbj = ?";

// All 22 columns in the table's order.
constexpr char kInsertItem[] =
    "insert into tbl_jzxmmx values (?, ?, '0', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '123', ?, "
    "'N', ?, ?)";

// The value a "%.2f" text of x holds, so the row keeps what was printed.
double TwoDecimals(double x) { return std::strtod(Format("%.2f", x).c_str(), nullptr); }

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

}  // namespace

int32_t InJzmx(const VisitItem &item) {
  if (!RequireConnection()) return -1;
  SettleContext &ctx = Context();

  // 1. Item kind by invoice category.
  const std::string xmbj = item.fpgb < 3 ? "10" : "20";

  // 2. The visit must be registered under this number and kind.
  const Params visitKey = {Param::Text(item.jzh), Param::Text(item.jzbj)};
  {
    ShownStatement shown;
    shown.Set(kFindVisit, visitKey);
    CRecordsetEx rs(ctx.database);
    rs.OpenSql(kFindVisit, visitKey);
    const bool found = !rs.IsEOF();
    rs.Close();
    if (!found) {
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到就诊号!jzh=%s,jzbj=%s!"),
                                      item.jzh.c_str(), item.jzbj.c_str()));
      return -400;
    }
  }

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
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("金额无效!dj=%s,ckdj=%s,sl=%s,zfbl=%s"),
                                      item.dj.c_str(), item.ckdj.c_str(), item.sl.c_str(),
                                      item.zfbl.c_str()));
      return +Status::kDatabase;
    }
  }

  // 3. The item's code; nothing is written or shown when it cannot be made.
  std::string code = kPlaceholderRowCode;
  if (ctx.dac != 0) {
    const std::string input = ItemRowInput(item.jzbj, item.jzh, xmbj, item.xh, item.yzrq, item.xmdm, dj, sl);
    if (MakeRowCode(ctx.deskey, input, code) == 1) return -300;
  }

  // 4.-5. The row, amounts as "%.2f" prints them.
  const Params row = {Param::Text(item.jzbj),
                      Param::Text(item.jzh),
                      Param::Text(xmbj),
                      Param::Int(item.xh),
                      Param::Text(item.yzrq),
                      Param::Text(item.xmdm),
                      Param::Text(item.xmmc),
                      Param::Int(item.fpgb),
                      Param::Text(item.gg),
                      Param::Text(item.dwmc),
                      Param::Double(dj),
                      Param::Double(ckdj),
                      Param::Double(sl),
                      Param::Double(zfbl),
                      Param::Double(TwoDecimals(amounts.zfje)),
                      Param::Double(TwoDecimals(amounts.je)),
                      Param::Text(item.ysxm),
                      Param::Text(item.czy),
                      Param::Text(code)};
  ShownStatement shown;
  shown.Set(kInsertItem, row);
  ExecuteStatement(ctx.database, kInsertItem, row);
  return 1;
}

}  // namespace medsettle
