// The parameter rows of the inpatient settlement: band tables (basic and
// major-illness relief) and the inputs their authentication codes are made
// over. Header-only so that the demo loader of the command-line tool signs
// its rows with exactly the texts the library verifies.
#pragma once

#include <cstdint>
#include <string>

#include "frame/text.h"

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

// Deductible-standard row: working year, category, hospital, zycs, qfje in
// fen, zjbl in thousandths.
inline std::string DeductibleRowInput(const std::string &workYear, const std::string &ryxz,
                                      const std::string &yydm, int32_t zycs, double qfje,
                                      double zjbl) {
  return Format("%s%s%s%d%.0f%.0f", workYear.c_str(), ryxz.c_str(), yydm.c_str(), zycs,
                qfje * 100, zjbl * 1000);
}

// Band or relief row: the row's nd, je in fen, the person's category, the
// row's jfnx and xzbj texts, zfbl in thousandths.
inline std::string BandRowInput(const std::string &nd, double je, const std::string &ryxz,
                                const std::string &jfnx, const std::string &xzbj, double zfbl) {
  return Format("%s%.0f%s%s%s%.0f", nd.c_str(), je * 100, ryxz.c_str(), jfnx.c_str(), xzbj.c_str(),
                zfbl * 1000);
}

}  // namespace medsettle
