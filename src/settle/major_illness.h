// Major-illness relief: the part of an inpatient stay's eligible amount above
// the top edge of the basic bands, split over the relief bands (tbl_fdjscs,
// xzbj '12') into the patient's relief self-pay and the relief fund's payment.
//
// Above the last relief edge the last row's ratio goes on: each relief row
// opens a band that runs up to the next row's edge, and the last row's band
// has no upper end. So one relief row applies its ratio to the whole excess,
// and the payment is always excess − self-pay.
#pragma once

#include <cstdint>
#include <string>

#include "frame/odbc.h"
#include "frame/outcome.h"
#include "inpatient_params.h"

namespace medsettle {

struct ReliefShare {
  double selfPay = 0;  // the patient's relief self-pay
  double payment = 0;  // the relief fund's: excess − selfPay
};

// The relief rows' edges relative to the start of the relief: the first is
// 0 whatever its je, the others je − start, never below 0. Ratios copied.
BandTable RelativeReliefEdges(const BandTable &rows, double start);

// Splits the excess over relative edges (at least one row).
ReliefShare SplitRelief(const BandTable &relative, double excess);

// Reads, verifies and applies the relief rows of the working year for the
// hospital and category. 1 with selfPay and payment set; -300 a row's code
// fails, -400 no row or more rows than a band table holds (messages
// stored). A database error passes on to zy_compute's boundary (rolled back,
// -200) rather than being one more reason for -1.
Outcome ComputeMajorIllnessRelief(Database &db, const std::string &workYear, const std::string &yydm,
                                  const std::string &ryxz, double excess, double start,
                                  double &selfPay, double &payment);

}  // namespace medsettle
