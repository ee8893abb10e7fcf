// The parameter rows of the inpatient settlement: band tables (basic and
// major-illness relief). The inputs their codes are made over are in
// frame/row_inputs.h.
#pragma once

#include <cstdint>
#include <string>

#include "frame/row_inputs.h"  // the code inputs of the deductible and band rows

namespace medsettle {

// A band set never holds more rows than this; a longer set is refused by the
// look-ups rather than cut short, since dropping the top rows would move the
// top edge and change every amount above it.
inline constexpr int kMaxBandRows = 10;

// Band rows in ascending je: edge i opens the band that carries ratio i.
struct BandTable {
  int count = 0;
  double edge[kMaxBandRows] = {};
  double ratio[kMaxBandRows] = {};

  // False, and nothing stored, when the table is full.
  bool Add(double je, double zfbl) {
    if (count >= kMaxBandRows) return false;
    edge[count] = je;
    ratio[count] = zfbl;
    ++count;
    return true;
  }
};

}  // namespace medsettle
