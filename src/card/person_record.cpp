#include "person_record.h"

#include "frame/context.h"
#include "frame/person_row.h"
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

Query PersonRowQuery(const CardRecord &c) {
  return PersonOfCardQuery(c.bxh, c.jgbm);
}

bool PersonRowFound(CRecordsetEx &rs) { return !rs.IsEOF(); }

void StorePersonRecord(const CardRecord &c, bool rowFound) {
  Database &db = Context().database;
  if (rowFound) {
    const Param contact = Param::Text(" ");
    ExecuteAndCommit(db, {{kUpdate,
                           {Param::Text(c.kh), Param::Text(c.xm), Param::Text(c.sfzh), Param::Text(c.xb),
                            Param::Text(c.csny), Param::Text(c.mz), Param::Text(c.cbxz), Param::Text(c.dwmc),
                            contact, contact, contact, contact, Param::Text(c.ryxz), Param::Text(c.cbsj),
                            Param::Int(c.cbny), Param::Int(c.zycs), Amount(c.fpje), Amount(c.tcljzfje),
                            Amount(c.grzhje), Amount(c.tsbzljje), Amount(c.gwyljje), Param::Text(c.bxh),
                            Param::Text(c.jgbm)}}});
    return;
  }
  const Param none = Param::Text("");
  ExecuteAndCommit(db, {{kInsert,
                         {Param::Text(c.kh), Param::Text(c.bxh), Param::Text(c.xm), Param::Text(c.sfzh),
                          Param::Text(c.jgbm), Param::Text(c.xb), Param::Text(c.csny), Param::Text(c.mz),
                          Param::Text(c.cbxz), Param::Text(c.dwmc), none, none, none, none,
                          Param::Text(c.ryxz), Param::Text(c.cbsj), Param::Int(c.cbny), Param::Int(c.zycs),
                          Amount(c.fpje), Amount(c.tcljzfje), Amount(c.grzhje), Amount(c.tsbzljje),
                          Amount(c.gwyljje)}}});
}

}  // namespace medsettle
