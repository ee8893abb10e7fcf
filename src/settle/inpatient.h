// zy_compute: the inpatient settlement. Shares the stay's bill between the
// patient's own items, the deductible, the bands, the pooled fund, the
// major-illness relief, the civil-servant subsidy or, for the account-charged
// categories, an account charge; splits the patient's share between card and
// cash; updates the visit row, leaves a pending card-exchange row for
// ic_write and commits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frame/outcome.h"
#include "settle/card_cash.h"

namespace medsettle {

struct InpatientRequest {
  std::string yydm, jzh, bxh, jsrq, grzhje;
};

// An output left empty is not written to the caller's area (tzbz keeps what
// the caller put there unless the drug-type-2 adjustment applies; zfje, kfje
// and xjje are written only when the settlement reaches them).
struct InpatientOutputs {
  std::optional<std::string> zfje, kfje, xjje, tcje, jzje, dbjz, gwybz, qfbz, tczgxe, tzbz, qfzf,
      fdzf;
};

// 1 settled and committed; -1 not the last card read, or the major-illness
// relief failed; -400 visit, items, person or a parameter row missing, or
// the stay settled already; -300 a parameter row's code; -500 blacklisted.
// Database errors are thrown.
Outcome ZyCompute(const InpatientRequest &request, InpatientOutputs &out);

// The rules of the settlement that need no database.

// cbxz position 1 or 4 set, or category "24": the stay is charged to account.
bool IsAccountCharged(const std::string &ryxz, const std::string &cbxz);
// cbxz position 5 set.
bool IsCivilServant(const std::string &cbxz);
// Months contributed up to jsrq (year at 1-4, month at 6-7): cbny, counted up
// to cbsj (year at 1-4, month at 5-6), plus the months from cbsj to jsrq.
int32_t ContributionMonths(int32_t cbny, const std::string &cbsj, const std::string &jsrq);
// CardBalance and SplitCardAndCash: settle/card_cash.h.

}  // namespace medsettle
