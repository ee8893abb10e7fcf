// Card write-back: pays the card share of a settled visit and writes the
// person's new totals to the card.
#pragma once

#include <cstdint>

#include "frame/outcome.h"

namespace medsettle {

// Results as ic_write (medsettle.h); database errors are thrown.
Outcome IcWrite(const char *recordHead1, const char *recordHead2, const char *jzh, const char *bxh,
                const char *payAmount, const char *recordAmount, const char *jzrq2, const char *jzbj);

}  // namespace medsettle
