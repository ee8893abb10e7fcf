// Inpatient deductible and banded reimbursement. The deductible standard is
// looked up per admission ordinal (tbl_qfbzcs); what lies above it is laid on
// the person's accumulated invoice amount and split across the basic bands
// (tbl_fdjscs, xzbj '10') into the patient's self-pay and the pooled fund's
// payment, and past the top edge handed to the major-illness relief.
#pragma once

#include <cstdint>
#include <string>

#include "frame/odbc.h"
#include "frame/outcome.h"
#include "inpatient_params.h"

namespace medsettle {

// The look-up keys every inpatient parameter row is found by.
struct InpatientKeys {
  std::string workYear;  // nd
  std::string yydm;
  std::string ryxz;
};

// 1 with deductible set; -400 no row for the ordinal, -300 the row's code
// fails (messages stored). Database errors propagate.
Outcome FindDeductibleStandard(Database &db, const InpatientKeys &keys, int32_t ordinal, double &deductible);

struct BandSplit {
  double selfPay = 0;  // the relief self-pay included
  double pooled = 0;
  double relief = 0;  // the relief fund's payment
  bool reliefApplied = false;
};

// How an amount above the deductible lies on the bands, before the relief is
// known. Pure arithmetic over the band rows.
struct BandPlan {
  bool relief = false;    // the amount above the top edge
  double amount = 0;      // above the deductible
  double bandSelfPay = 0; // self-pay within the basic bands
  double excess = 0;      // past the top edge, relief road only
  double start = 0;       // where the relief starts, relief road only
};

// Edges relative to this stay: je − fpje − deductible, never below 0. Ratios
// copied.
BandTable ShiftBandEdges(const BandTable &rows, double fpje, double deductible);
// Self-pay of the amount laid on shifted edges (at least one row), up to
// the top edge: the part below the first edge carries none, band k carries
// ratio k, the last row's ratio never counts.
double BandSelfPay(const BandTable &shifted, double amount);
// aboveDeductible = covered − deductible > 0 on the rows (at least one) as
// read; fpje the person's accumulated invoice amount before the stay.
BandPlan PlanBands(const BandTable &rows, double aboveDeductible, double covered, double deductible,
                   double fpje);
// The split once the relief's self-pay and payment are known (ignored on the
// band road).
BandSplit FinishBands(const BandPlan &plan, double reliefSelfPay, double reliefPayment);

// Reads and verifies the band rows of the largest jfnx not above the
// contribution months and splits aboveDeductible over them, calling the
// relief past the top edge. 1 with out set; -400 no band row or more than a band table holds,
// -300 a band row's code fails (messages stored); -1 the relief failed
// (with the relief's own message). Database errors of the band query
// propagate.
Outcome SplitAboveDeductible(Database &db, const InpatientKeys &keys, double aboveDeductible, double covered,
                             double deductible, double fpje, int32_t months, BandSplit &out);

}  // namespace medsettle
