#include "drug_type2.h"

#include "frame/engine_forms.h"
#include "frame/recordset.h"
#include "frame/transaction.h"

namespace medsettle {

namespace {

struct Rules {
  const char *count;
  const char *zeroRatio;
};

const Rules kOutpatient{
    "select xmdm from tbl_jzxmmx, tbl_ypml "
    "where tbl_jzxmmx.xmdm = tbl_ypml.ypdm and tbl_ypml.yplx = 2 "
    "and tbl_jzxmmx.jzbj = ? and tbl_jzxmmx.jzh = ?",
    "update tbl_jzxmmx set zfbl = 0 where jzbj = ? and jzh = ? and xmdm in "
    "(select ypdm from tbl_ypml where yplx = 2 and zyffbz = '11')"};

const Rules kInpatient{
    "select xmdm, xmmc from tbl_jzxmmx, tbl_ypml "
    "where tbl_jzxmmx.xmdm = tbl_ypml.ypdm and tbl_ypml.yplx = 2 "
    "and (tbl_jzxmmx.zfbl = 0 or tbl_ypml.zyffbz = '11') "
    "and tbl_jzxmmx.jzbj = ? and tbl_jzxmmx.jzh = ? group by xmdm, xmmc",
    "update tbl_jzxmmx set zfbl = 0 where jzbj = ? and jzh = ? and zfbl = 1 and xmdm in "
    "(select ypdm from tbl_ypml where zyffbz = '11')"};

}  // namespace

Query DrugType2Query(const std::string &jzbj, const std::string &jzh) {
  return {jzbj == "10" ? kOutpatient.count : kInpatient.count, {Param::Text(jzbj), Param::Text(jzh)}};
}

bool ApplyDrugType2Adjustment(Database &db, const std::string &jzbj, const std::string &jzh) {
  const Query q = DrugType2Query(jzbj, jzh);
  CRecordsetEx rs(db);
  rs.OpenSql(q.sql, q.values);
  return ApplyDrugType2Adjustment(db, jzbj, jzh, rs);
}

bool ApplyDrugType2Adjustment(Database &db, const std::string &jzbj, const std::string &jzh, CRecordsetEx &counted) {
  const Rules &rules = jzbj == "10" ? kOutpatient : kInpatient;
  const Params visit{Param::Text(jzbj), Param::Text(jzh)};
  int count = 0;
  // Only whether the threshold is passed matters.
  for (; !counted.IsEOF() && count <= kDrugType2Threshold; counted.MoveNext()) ++count;
  if (count <= kDrugType2Threshold) return false;
  // Done with before the rows change and the commit.
  counted.Close();
  ExecuteStatement(db, rules.zeroRatio, visit);
  // Computed by the database, stored as the columns hold amounts.
  ExecuteStatement(db,
                   "update tbl_jzxmmx set zfje = " + StoredExpression(db, "dj * sl * zfbl", "tbl_jzxmmx", "zfje") +
                       ", je = " + StoredExpression(db, "dj * sl", "tbl_jzxmmx", "je") +
                       " where jzbj = ? and jzh = ? and fpgb = 2",
                   visit);
  // Committed at once, as the settlements are described: the adjustment
  // stays in force when a later step refuses. One connection has one
  // transaction, so the caller's pending work goes with it. A refused commit
  // is no longer passed over: it is the compute's -200, rolled back.
  CommitWork(db);
  return true;
}

}  // namespace medsettle
