/*
 * Divides the amount past the basic bands' top edge between the patient and the relief fund.
 * ComputeMajorIllnessRelief reads the rows in ascending je, RelativeReliefEdges measures them from
 * the point where this stay's relief starts, and SplitRelief charges each band's ratio to the
 * patient and leaves the rest as payment. Nothing is written to the caller's figures on failure.
 */
#include "major_illness.h"

#include "frame/context.h"
#include "frame/recordset.h"
#include "frame/rowcode.h"
#include "frame/text.h"
#include "frame/statement_display.h"
#include "settle/band_rows.h"

namespace medsettle {

// With start 12800, rows at 10000 and 50000 become 0 and 37200; a later edge below start is
// clamped to 0 and leaves the band before it without width.
BandTable RelativeReliefEdges(const BandTable &rows, double start) {
  BandTable relative;
  for (int i = 0; i < rows.count; ++i) {
    // The first row only says where the relief begins, which is start.
    double edge = (i == 0 ? start : rows.edge[i]) - start;
    relative.Add(edge < 0 ? 0 : edge, rows.ratio[i]);
  }
  return relative;
}

ReliefShare SplitRelief(const BandTable &relative, double excess) {
  ReliefShare share;
  const int n = relative.count;
  if (n == 0) {
    share.payment = excess;
    return share;
  }
  int j = 0;
  while (j < n && !(excess < relative.edge[j])) ++j;
  double selfPay = 0;
  for (int k = 0; k + 1 < n && k < j; ++k) {
    double upper = (k + 1 == j) ? excess : relative.edge[k + 1];
    selfPay += (upper - relative.edge[k]) * relative.ratio[k];
  }
  // Unlike the basic bands, the last band is open-ended and its ratio counts. Edges 0 and 40000
  // with ratios 0.1 and 0.05 turn an excess of 50000 into self-pay 4000 + 500 and payment 45500.
  if (j == n) selfPay += (excess - relative.edge[n - 1]) * relative.ratio[n - 1];
  share.selfPay = selfPay;
  share.payment = excess - selfPay;
  return share;
}

Outcome ComputeMajorIllnessRelief(Database &db, const std::string &workYear, const std::string &yydm,
                                  const std::string &ryxz, double excess, double start,
                                  double &selfPay, double &payment) {
  static const std::string sql =
      "select nd, je, jfnx, xzbj, zfbl, dac from tbl_fdjscs "
      "where yydm = ? and xzbj = '12' and ryxz = ? and nd = ? order by je";
  const Params params{Param::Text(yydm), Param::Text(ryxz), Param::Text(workYear)};
  BandTable rows;
  Outcome read = ReadBandRows(
      db, sql, params, ryxz,
      {MEDSETTLE_CP936("大病救助参数超过10行!sql=%s"), MEDSETTLE_CP936("大病救助参数校验错误!in=%s,dac=%s")}, rows);
  if (!read.ok()) return read;
  // Refused here, because SplitRelief on an empty table would hand the whole excess to the fund.
  if (rows.count == 0)
    return Outcome::Stored(Status::kNotFound, FormatRuntime(MEDSETTLE_CP936("找不到大病救助参数!sql=%s"),
                                                            StatementForDisplay(sql, params).c_str()));
  const ReliefShare share = SplitRelief(RelativeReliefEdges(rows, start), excess);
  selfPay = share.selfPay;
  payment = share.payment;
  return Status::kOk;
}

}  // namespace medsettle
