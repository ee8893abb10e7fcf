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

void StorePersonRecord(const CardRecord &c, bool rowFound, QueryBatch *after) {
  Database &db = Context().database;
  Query write;
  if (rowFound) {
    const Param contact = Param::Text(" ");
    write = {kUpdate,
             {Param::Text(c.kh), Param::Text(c.xm), Param::Text(c.sfzh), Param::Text(c.xb), Param::Text(c.csny),
              Param::Text(c.mz), Param::Text(c.cbxz), Param::Text(c.dwmc), contact, contact, contact, contact,
              Param::Text(c.ryxz), Param::Text(c.cbsj), Param::Int(c.cbny), Param::Int(c.zycs), Amount(c.fpje),
              Amount(c.tcljzfje), Amount(c.grzhje), Amount(c.tsbzljje), Amount(c.gwyljje), Param::Text(c.bxh),
              Param::Text(c.jgbm)}};
  } else {
    const Param none = Param::Text("");
    write = {kInsert,
             {Param::Text(c.kh), Param::Text(c.bxh), Param::Text(c.xm), Param::Text(c.sfzh), Param::Text(c.jgbm),
              Param::Text(c.xb), Param::Text(c.csny), Param::Text(c.mz), Param::Text(c.cbxz), Param::Text(c.dwmc),
              none, none, none, none, Param::Text(c.ryxz), Param::Text(c.cbsj), Param::Int(c.cbny),
              Param::Int(c.zycs), Amount(c.fpje), Amount(c.tcljzfje), Amount(c.grzhje), Amount(c.tsbzljje),
              Amount(c.gwyljje)}};
  }
  if (!after) {
    ExecuteAndCommit(db, {write});
    return;
  }
  // A refused message: an inserted row that is there landed with its
  // commit; an update is run again, which sets the values it had set.
  after->ExecuteAndCommitFirst({write}, [&] {
    if (rowFound) return false;
    const Query q = PersonRowQuery(c);
    CRecordsetEx rs(db);
    rs.OpenSql(q.sql, q.values);
    return PersonRowFound(rs);
  });
}

}  // namespace medsettle
