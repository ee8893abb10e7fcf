// The statuses of the interface (medsettle.h) as the library's own type.
#pragma once

#include <cstdint>

#include "medsettle.h"

namespace medsettle {

enum class Status : int32_t {
  kOk = MEDSETTLE_OK,
  kRefused = MEDSETTLE_REFUSED,
  kDatabase = MEDSETTLE_EDB,
  kCode = MEDSETTLE_ECODE,
  kNotFound = MEDSETTLE_ENOTFOUND,
  kBlacklisted = MEDSETTLE_EBLACKLIST,
  kAccountLost = MEDSETTLE_ACCOUNT_LOST,
};

// The value an export returns.
constexpr int32_t operator+(Status s) { return static_cast<int32_t>(s); }

}  // namespace medsettle
