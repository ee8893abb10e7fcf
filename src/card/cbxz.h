// The insured person's kind of cover, cbxz: a text of flags, '1' set, counted
// from 1 (at most eight as the card stores them).
//   1 or 4  the stay is charged to the account (as is person category 24)
//   5       civil servant: the subsidy applies
//   last    the card-data server keeps the account (with load 1)
#pragma once

#include <cstddef>
#include <string_view>

namespace medsettle {

// Flag `position` (from 1) is '1'; a shorter text has it unset.
inline bool CbxzFlag(std::string_view cbxz, size_t position) {
  return position >= 1 && cbxz.size() >= position && cbxz[position - 1] == '1';
}

// The last flag, '\0' when there is none.
inline char CbxzLastFlag(std::string_view cbxz) { return cbxz.empty() ? '\0' : cbxz.back(); }

}  // namespace medsettle
