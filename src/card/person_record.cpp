#include "person_record.h"

#include "frame/context.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "frame/transaction.h"

namespace medsettle {
namespace {

constexpr char kUpdate[] =
    "update tbl_brxx set kh = ?, xm = ?, sfzh = ?, xb = ?, csny = ?, mz = ?, cbxz = ?, dwmc = ?, "
    "dwdh = ?, dwyb = ?, jtdz = ?, jtdh = ?, ryxz = ?, cbsj = ?, cbny = ?, zycs = ?, fpje = ?, "
    "tcljzfje = ?, grzhje = ?, tsbzljje = ?, gwyljje = ? where bxh = ? and jgbm = ?";

constexpr char kInsert[] =
    "insert into tbl_brxx (kh, bxh, xm, sfzh, jgbm, xb, csny, mz, cbxz, dwmc, dwdh, dwyb, jtdz, "
    "jtdh, ryxz, cbsj, cbny, zycs, fpje, tcljzfje, grzhje, tsbzljje, gwyljje) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The totals go in as numbers, so that every backend stores them in its
// numeric columns without a text conversion of its own.
Param Amount(const std::string &yuan) { return Param::Double(LeadingNumber(yuan)); }

}  // namespace

void StorePersonRecord(const CardRecord &c) {
  Database &db = Context().database;
  // The person's row is brought up to date where there is one, and a new
  // one is inserted where the update found none: the look-up goes with the
  // update.
  const Param contact = Param::Text(" ");
  const int64_t updated =
      ExecuteCountingRows(db, kUpdate,
                          {Param::Text(c.kh), Param::Text(c.xm), Param::Text(c.sfzh), Param::Text(c.xb),
                           Param::Text(c.csny), Param::Text(c.mz), Param::Text(c.cbxz), Param::Text(c.dwmc),
                           contact, contact, contact, contact, Param::Text(c.ryxz), Param::Text(c.cbsj),
                           Param::Int(c.cbny), Param::Int(c.zycs), Amount(c.fpje), Amount(c.tcljzfje),
                           Amount(c.grzhje), Amount(c.tsbzljje), Amount(c.gwyljje), Param::Text(c.bxh),
                           Param::Text(c.jgbm)});
  if (updated == 0) {
    const Param none = Param::Text("");
    ExecuteStatement(db, kInsert,
                     {Param::Text(c.kh), Param::Text(c.bxh), Param::Text(c.xm), Param::Text(c.sfzh),
                      Param::Text(c.jgbm), Param::Text(c.xb), Param::Text(c.csny), Param::Text(c.mz),
                      Param::Text(c.cbxz), Param::Text(c.dwmc), none, none, none, none,
                      Param::Text(c.ryxz), Param::Text(c.cbsj), Param::Int(c.cbny),
                      Param::Int(c.zycs), Amount(c.fpje), Amount(c.tcljzfje), Amount(c.grzhje),
                      Amount(c.tsbzljje), Amount(c.gwyljje)});
  }
  // A refused commit is a database error of the card read, not passed over.
  CommitWork(db);
}

}  // namespace medsettle
