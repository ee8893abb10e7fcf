/*
 * Splits a base amount between subsidy and patient by a ratio read from tbl_gwycs. A successful
 * look-up fills the caller's share; a missing row returns a stored message and leaves share
 * untouched.
 */
#include "civil_servant.h"

#include "frame/recordset.h"
#include "frame/text.h"
#include "frame/statement_display.h"

namespace medsettle {
namespace {

// Counted from 0 and tied to the table's column order, because the query selects *.
constexpr int kRatioColumn = 3;

}  // namespace

// With ratio 0.4 and base 500 the subsidy is 300 and the patient part 200.
SubsidyShare SplitSubsidyBase(double ratio, double base) {
  return SubsidyShare{(1 - ratio) * base, ratio * base};
}

Outcome ApplyCivilServantSubsidy(Database &db, const std::string &workYear, const std::string &ryxz,
                                 double base, SubsidyShare &share) {
  static const std::string sql = "select * from tbl_gwycs where nd = ? and ryxz = ?";
  const Params params{Param::Text(workYear), Param::Text(ryxz)};
  CRecordsetEx rs(db);
  rs.OpenSql(sql, params);
  if (rs.IsEOF()) {
    rs.Close();
    return Outcome::Stored(Status::kNotFound, FormatRuntime(MEDSETTLE_CP936("找不到公务员参数!sql=%s"),
                                                            StatementForDisplay(sql, params).c_str()));
  }
  // The ratio is the fourth column, whatever a site calls it.
  const double ratio = LeadingNumber(ColumnText(rs, kRatioColumn));
  rs.Close();
  share = SplitSubsidyBase(ratio, base);
  return Status::kOk;
}

}  // namespace medsettle
