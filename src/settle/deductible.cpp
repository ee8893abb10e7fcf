#include "deductible.h"

#include "frame/context.h"
#include "frame/messages.h"
#include "frame/recordset.h"
#include "frame/rowcode.h"
#include "frame/text.h"
#include "frame/statement_display.h"
#include "major_illness.h"
#include "settle/band_rows.h"

namespace medsettle {

int32_t FindDeductibleStandard(Database &db, const InpatientKeys &keys, int32_t ordinal, double &q) {
  // Rows apply from their ordinal on: the nearest one at or below it wins.
  static const std::string sql =
      "select qfje, zjbl, dac, zycs, jdbl from tbl_qfbzcs "
      "where nd = ? and yydm = ? and ryxz = ? and zycs = "
      "(select max(zycs) from tbl_qfbzcs where nd = ? and yydm = ? and ryxz = ? and zycs <= ?)";
  const Params params{Param::Text(keys.workYear), Param::Text(keys.yydm), Param::Text(keys.ryxz),
                      Param::Text(keys.workYear), Param::Text(keys.yydm), Param::Text(keys.ryxz),
                      Param::Int(ordinal)};
  CRecordsetEx rs(db);
  rs.OpenSql(sql, params);
  if (rs.IsEOF()) {
    rs.Close();
    ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到起付标准参数!sql=%s"),
                                    StatementForDisplay(sql, params).c_str()));
    return -400;
  }
  const double qfje = LeadingNumber(ColumnText(rs, 0));
  const double zjbl = LeadingNumber(ColumnText(rs, 1));
  const std::string dac = ColumnText(rs, 2);
  const int32_t zycs = LeadingInt(ColumnText(rs, 3));
  rs.Close();
  if (Context().dac != 0) {
    const std::string input = DeductibleRowInput(keys.workYear, keys.ryxz, keys.yydm, zycs, qfje, zjbl);
    if (CheckRowCode(Context().deskey, input, dac) != 0) {
      ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("起付标准参数校验错误!in=%s,dac=%s"),
                                      input.c_str(), dac.c_str()));
      return -300;
    }
  }
  q = qfje;
  return 1;
}

BandTable ShiftBandEdges(const BandTable &rows, double f, double q) {
  BandTable shifted;
  for (int i = 0; i < rows.count; ++i) {
    double edge = rows.edge[i] - f - q;
    shifted.Add(edge < 0 ? 0 : edge, rows.ratio[i]);
  }
  return shifted;
}

double BandSelfPay(const BandTable &shifted, double x) {
  const int n = shifted.count;
  if (n == 0) return 0;
  // An x equal to an edge passes on to the next band, which has no width.
  int j = 0;
  while (j < n - 1 && !(x < shifted.edge[j])) ++j;
  double selfPay = 0;
  for (int k = 0; k < j; ++k) {
    double upper = (k + 1 == j) ? x : shifted.edge[k + 1];
    selfPay += (upper - shifted.edge[k]) * shifted.ratio[k];
  }
  return selfPay;
}

BandPlan PlanBands(const BandTable &rows, double x, double d0, double q, double f) {
  BandPlan plan;
  plan.amount = x;
  const BandTable shifted = ShiftBandEdges(rows, f, q);
  if (shifted.count == 0) return plan;
  const double top = shifted.edge[shifted.count - 1];
  if (x > top) {
    plan.relief = true;
    plan.start = q + f + top;
    plan.excess = d0 - top - q;
    plan.bandSelfPay = BandSelfPay(shifted, top);
  } else {
    plan.bandSelfPay = BandSelfPay(shifted, x);
  }
  return plan;
}

BandSplit FinishBands(const BandPlan &plan, double reliefSelfPay, double reliefPayment) {
  BandSplit split;
  if (plan.relief) {
    split.selfPay = plan.bandSelfPay + reliefSelfPay;
    split.relief = reliefPayment;
    split.pooled = plan.amount - split.selfPay - reliefPayment;
    split.reliefApplied = true;
  } else {
    split.selfPay = plan.bandSelfPay;
    split.pooled = plan.amount - plan.bandSelfPay;
  }
  return split;
}

int32_t SplitAboveDeductible(Database &db, const InpatientKeys &keys, double x, double d0, double q,
                             double f, int32_t months, BandSplit &out) {
  // The set of rows for the longest contribution period the person has
  // reached.
  static const std::string sql =
      "select nd, je, jfnx, xzbj, zfbl, dac from tbl_fdjscs "
      "where yydm = ? and xzbj = '10' and ryxz = ? and nd = ? and jfnx = "
      "(select max(jfnx) from tbl_fdjscs where yydm = ? and xzbj = '10' and ryxz = ? and nd = ? "
      "and jfnx <= ?) order by je";
  const Params params{Param::Text(keys.yydm), Param::Text(keys.ryxz), Param::Text(keys.workYear),
                      Param::Text(keys.yydm), Param::Text(keys.ryxz), Param::Text(keys.workYear),
                      Param::Int(months)};
  BandTable rows;
  const int32_t read =
      ReadBandRows(db, sql, params, keys.ryxz,
                   {MEDSETTLE_CP936("分段计算参数超过10行!sql=%s"), MEDSETTLE_CP936("分段计算参数校验错误!in=%s,dac=%s")},
                   rows);
  if (read != 1) return read;
  if (rows.count == 0) {
    ShowStoredMessage(FormatRuntime(MEDSETTLE_CP936("找不到分段计算参数!sql=%s"),
                                    StatementForDisplay(sql, params).c_str()));
    return -400;
  }
  const BandPlan plan = PlanBands(rows, x, d0, q, f);
  double reliefSelfPay = 0, reliefPayment = 0;
  if (plan.relief &&
      ComputeMajorIllnessRelief(db, keys.workYear, keys.yydm, keys.ryxz, plan.excess, plan.start,
                                reliefSelfPay, reliefPayment) < 0)
    return -1;
  out = FinishBands(plan, reliefSelfPay, reliefPayment);
  return 1;
}

}  // namespace medsettle

