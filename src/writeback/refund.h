// Outpatient refund: reverses a settled visit on the card and in the
// database when the drugs are returned.
#pragma once

#include <cstdint>

#include "frame/outcome.h"

namespace medsettle {

// Results as mz_ty (medsettle.h); database errors are thrown.
Outcome MzTy(const char *yydm, const char *reserve, const char *bxh, const char *jzh, const char *tfje,
             const char *kfje);

}  // namespace medsettle
