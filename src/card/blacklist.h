// The blacklist check made before anything is paid from or written to a card.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frame/outcome.h"
#include "frame/recordset.h"
#include "frame/status.h"

namespace medsettle {

// jzbj: visit kind ("10" outpatient, "20" inpatient); bxh: the insurance
// number, only named in the message; kh: the card number looked up in
// tbl_hmd.
//  1    the card may be used (no row, or a category that allows this visit);
//  -500 refused (with its message, stored): a second category character
//       above "0" blocks every visit, a first one above "0" with a second
//       "0" blocks inpatient visits (arrears);
//  -200 a database error (its text, not stored).
Outcome CheckBlacklist(const std::string &jzbj, const std::string &bxh, const std::string &kh);

// The same decision for the exports: 1 or -500, and a database error
// passes on to the export's boundary, which rolls back or keeps by the
// export's rule (a failed lookup is never taken for a blacklisted card).
Outcome BlacklistVerdict(const std::string &jzbj, const std::string &bxh, const std::string &kh);
// The plain look-up of a card number, for reads sent together, and the
// verdict on its result.
Query BlacklistQuery(const std::string &kh);
Outcome BlacklistVerdictOfCard(CRecordsetEx &rs, const std::string &jzbj, const std::string &bxh);

// The same look-up for reads sent together with the person's row: the card
// numbers are those of the person's rows of bxh. Its result gives the same
// verdict where that row is the person's only row and its card number, as
// stored, is the one BlacklistVerdict is given (no trailing white space,
// not empty: BlacklistOfPersonHolds), and where it holds at most one row;
// BlacklistVerdictOf gives nullopt otherwise (the plain look-up decides).
Query BlacklistOfPersonQuery(const std::string &bxh);
std::optional<Outcome> BlacklistVerdictOf(CRecordsetEx &rs, const std::string &jzbj, const std::string &bxh);
// Whether the person's result `rs` (its first row current, whose card
// number reads `storedKh` before trimming) is such a row; moves the result
// on to its second row.
bool BlacklistOfPersonHolds(CRecordsetEx &rs, const std::string &storedKh);

}  // namespace medsettle
