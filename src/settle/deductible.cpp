/*
 * Looks up the deductible for an admission and divides the covered amount above it between
 * patient, pooled fund and relief. SplitAboveDeductible reads the band rows, PlanBands lays the
 * amount on edges shifted by ShiftBandEdges, the relief is computed only when the plan asks for
 * it, and FinishBands joins both results. The arithmetic functions touch no database, and the
 * look-ups write their output parameters only on success.
 */
#include "deductible.h"

#include "frame/context.h"
#include "frame/recordset.h"
#include "frame/rowcode.h"
#include "frame/text.h"
#include "frame/statement_display.h"
#include "major_illness.h"
#include "settle/band_rows.h"

namespace medsettle {

Outcome FindDeductibleStandard(Database &db, const InpatientKeys &keys, int32_t ordinal, double &deductible) {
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
    return Outcome::Stored(Status::kNotFound, FormatRuntime(MEDSETTLE_CP936("找不到起付标准参数!sql=%s"),
                                                            StatementForDisplay(sql, params).c_str()));
  }
  const double qfje = LeadingNumber(ColumnText(rs, 0));
  const double zjbl = LeadingNumber(ColumnText(rs, 1));
  const std::string dac = ColumnText(rs, 2);
  const int32_t zycs = LeadingInt(ColumnText(rs, 3));
  rs.Close();
  if (Context().dac != 0) {
    // The code is checked over the zycs of the row found, not the ordinal asked for: with rows for
    // 1 and 2, ordinal 4 reads row 2 and must be checked with 2.
    const std::string input = DeductibleRowInput(keys.workYear, keys.ryxz, keys.yydm, zycs, qfje, zjbl);
    if (Context().checkedCodes.Check(Context().deskey, input, dac) != 0)
      return Outcome::Stored(Status::kCode, FormatRuntime(MEDSETTLE_CP936("起付标准参数校验错误!in=%s,dac=%s"),
                                                          input.c_str(), dac.c_str()));
  }
  deductible = qfje;
  return Status::kOk;
}

// Edges 800, 5000 and 10000 with fpje 3000 and deductible 800 become 0, 1200 and 6200. Bands
// already used up collapse to zero width at 0 and so add no self-pay.
BandTable ShiftBandEdges(const BandTable &rows, double fpje, double deductible) {
  BandTable shifted;
  for (int i = 0; i < rows.count; ++i) {
    double edge = rows.edge[i] - fpje - deductible;
    shifted.Add(edge < 0 ? 0 : edge, rows.ratio[i]);
  }
  return shifted;
}

double BandSelfPay(const BandTable &shifted, double amount) {
  const int n = shifted.count;
  if (n == 0) return 0;
  // An amount equal to an edge passes on to the next band, which has no width.
  int j = 0;
  while (j < n - 1 && !(amount < shifted.edge[j])) ++j;
  // Here j is the number of edges passed, capped at n - 1. On edges 0, 1200, 6200 with ratios 0.2
  // and 0.1, an amount of 2200 gives j = 2 and 1200 * 0.2 + 1000 * 0.1 = 340.
  double selfPay = 0;
  for (int k = 0; k < j; ++k) {
    // The last band reached ends at the amount itself, so the caller must cap the amount at the
    // top edge; otherwise the excess would be charged at that band's ratio.
    double upper = (k + 1 == j) ? amount : shifted.edge[k + 1];
    selfPay += (upper - shifted.edge[k]) * shifted.ratio[k];
  }
  return selfPay;
}

BandPlan PlanBands(const BandTable &rows, double aboveDeductible, double covered, double deductible,
                   double fpje) {
  BandPlan plan;
  plan.amount = aboveDeductible;
  const BandTable shifted = ShiftBandEdges(rows, fpje, deductible);
  if (shifted.count == 0) return plan;
  const double top = shifted.edge[shifted.count - 1];
  // An amount exactly at the top edge stays on the bands and needs no relief rows.
  if (aboveDeductible > top) {
    plan.relief = true;
    // Back on the accumulated scale: 800 + 3000 + 6200 gives the original top edge 10000. If the
    // top edge was clamped to 0, the relief starts at fpje + deductible instead, past that edge.
    plan.start = deductible + fpje + top;
    // Equals aboveDeductible - top: covered 9000 with deductible 800 and top 6200 leaves 2000.
    plan.excess = covered - top - deductible;
    plan.bandSelfPay = BandSelfPay(shifted, top);
  } else {
    plan.bandSelfPay = BandSelfPay(shifted, aboveDeductible);
  }
  return plan;
}

BandSplit FinishBands(const BandPlan &plan, double reliefSelfPay, double reliefPayment) {
  BandSplit bands;
  if (plan.relief) {
    bands.selfPay = plan.bandSelfPay + reliefSelfPay;
    bands.relief = reliefPayment;
    // Pooled is the remainder, so the three parts add up to the amount: 8200 with band self-pay
    // 740, relief self-pay 200 and relief payment 1800 leaves 5460.
    bands.pooled = plan.amount - bands.selfPay - reliefPayment;
    bands.reliefApplied = true;
  } else {
    bands.selfPay = plan.bandSelfPay;
    bands.pooled = plan.amount - plan.bandSelfPay;
  }
  return bands;
}

Outcome SplitAboveDeductible(Database &db, const InpatientKeys &keys, double aboveDeductible, double covered,
                             double deductible, double fpje, int32_t months, BandSplit &out) {
  // The set of rows for the longest contribution period the person has
  // reached.
  static const std::string sql =
      "select nd, je, jfnx, xzbj, zfbl, dac from tbl_fdjscs "
      "where yydm = ? and xzbj = '10' and ryxz = ? and nd = ? and jfnx = "
      "(select max(jfnx) from tbl_fdjscs where yydm = ? and xzbj = '10' and ryxz = ? and nd = ? "
      "and jfnx <= ?) order by je";
  // Bound by position: the three keys appear twice, for the outer query and the subquery, and
  // months comes last.
  const Params params{Param::Text(keys.yydm), Param::Text(keys.ryxz), Param::Text(keys.workYear),
                      Param::Text(keys.yydm), Param::Text(keys.ryxz), Param::Text(keys.workYear),
                      Param::Int(months)};
  BandTable rows;
  Outcome read =
      ReadBandRows(db, sql, params, keys.ryxz,
                   {MEDSETTLE_CP936("分段计算参数超过10行!sql=%s"), MEDSETTLE_CP936("分段计算参数校验错误!in=%s,dac=%s")},
                   rows);
  if (!read.ok()) return read;
  // An empty table must stop here, since PlanBands would return a plan with no self-pay and the
  // whole amount would fall to the pooled fund.
  if (rows.count == 0)
    return Outcome::Stored(Status::kNotFound, FormatRuntime(MEDSETTLE_CP936("找不到分段计算参数!sql=%s"),
                                                            StatementForDisplay(sql, params).c_str()));
  const BandPlan plan = PlanBands(rows, aboveDeductible, covered, deductible, fpje);
  double reliefSelfPay = 0, reliefPayment = 0;
  // On the band road both relief figures stay 0 and no relief rows are read.
  if (plan.relief) {
    Outcome relief = ComputeMajorIllnessRelief(db, keys.workYear, keys.yydm, keys.ryxz, plan.excess,
                                               plan.start, reliefSelfPay, reliefPayment);
    if (!relief.ok()) return relief.Then(Status::kRefused);
  }
  out = FinishBands(plan, reliefSelfPay, reliefPayment);
  return Status::kOk;
}

}  // namespace medsettle

