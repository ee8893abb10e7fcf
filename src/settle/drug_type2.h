// The drug-type-2 adjustment of a visit's items: when a visit holds more
// than five drug-type-2 items, the ratio of the marked drugs drops to 0 and
// the items of invoice category 2 are recomputed from price and quantity.
//
// The two settlements count and mark differently:
//  - outpatient (jzbj "10"): every item row of a type-2 drug counts, and the
//    ratio drops on the items of type-2 drugs marked zyffbz '11';
//  - inpatient (any other jzbj, "20"): distinct (xmdm, xmmc) items of type-2
//    drugs whose ratio is 0 or whose zyffbz is '11' count, and the ratio drops
//    on the items with ratio 1 whose drug is marked zyffbz '11'.
#pragma once

#include <string>

#include "frame/odbc.h"
#include "frame/recordset.h"

namespace medsettle {

inline constexpr int kDrugType2Threshold = 5;  // more than this many adjusts

// Counts, and when the count is above the threshold applies both updates and
// commits (with everything pending), beginning the next transaction. True
// when applied. Throws DbError, a refused commit included.
bool ApplyDrugType2Adjustment(Database &db, const std::string &jzbj, const std::string &jzh);
// The count's query, and the same adjustment from its result `counted`.
Query DrugType2Query(const std::string &jzbj, const std::string &jzh);
bool ApplyDrugType2Adjustment(Database &db, const std::string &jzbj, const std::string &jzh, CRecordsetEx &counted);

}  // namespace medsettle
