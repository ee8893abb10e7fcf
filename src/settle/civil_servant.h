// Civil-servant subsidy: of the deductible part a civil servant would bear,
// the share 1 − r is paid by the subsidy and r stays with the patient, r the
// ratio of tbl_gwycs for the working year and the person's category.
#pragma once

#include <cstdint>
#include <string>

#include "frame/odbc.h"
#include "frame/outcome.h"

namespace medsettle {

struct SubsidyShare {
  double subsidy = 0;      // (1 − r) × base
  double patientPart = 0;  // r × base
};

SubsidyShare SplitSubsidyBase(double ratio, double base);

// The ratio is the table's fourth column (the rows carry no code). 1 with
// share set; -400 no row (its message stored). Database errors propagate.
Outcome ApplyCivilServantSubsidy(Database &db, const std::string &workYear, const std::string &ryxz,
                                 double base, SubsidyShare &share);

}  // namespace medsettle
