// Reading banded-computation rows (tbl_fdjscs): the basic reimbursement bands
// and the major-illness relief bands are read and verified the same way.
#pragma once

#include <cstdint>
#include <string>

#include "frame/odbc.h"
#include "frame/outcome.h"
#include "settle/inpatient_params.h"

namespace medsettle {

struct BandMessages {
  const std::string &tooMany;   // format with the statement ("%s")
  const std::string &mismatch;  // format with the input and the stored code
};

// Runs `sql` (columns nd, je, jfnx, xzbj, zfbl, dac in ascending je) and
// collects its rows, each verified under the row-code switch. 1 read (maybe
// no row); -400 more rows than a band table holds; -300 a code that does not
// verify; both with their message stored. Throws DbError.
Outcome ReadBandRows(Database &db, const std::string &sql, const Params &params,
                     const std::string &ryxz, const BandMessages &messages, BandTable &rows);

}  // namespace medsettle
