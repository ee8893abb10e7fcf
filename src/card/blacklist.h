// The blacklist check made before anything is paid from or written to a card.
#pragma once

#include <cstdint>
#include <string>

#include "frame/status.h"

namespace medsettle {

// jzbj: visit kind ("10" outpatient, "20" inpatient); bxh: the insurance
// number, only named in the message; kh: the card number looked up in
// tbl_hmd.
//  1    the card may be used (no row, or a category that allows this visit);
//  -500 refused (the message is stored in lastMessage and shown): a second
//       category character above "0" blocks every visit, a first one above
//       "0" with a second "0" blocks inpatient visits (arrears);
//  -200 a database error (its text shown, not stored).
int32_t CheckBlacklist(const std::string &jzbj, const std::string &bxh, const std::string &kh);

// The same decision for the exports: 1 or -500, and a database error
// passes on to the export's boundary, which rolls back or keeps by the
// export's rule (a failed lookup is never taken for a blacklisted card).
int32_t BlacklistVerdict(const std::string &jzbj, const std::string &bxh, const std::string &kh);

}  // namespace medsettle
