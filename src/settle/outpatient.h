// Outpatient settlement: the split of a visit between the card and cash.
#pragma once

#include <cstdint>

#include "frame/outcome.h"

namespace medsettle {

// 1 settled and committed; -1 not the last card read; -400 visit, items or
// person not found; -500 blacklisted. Database errors are thrown.
Outcome MzCompute(const char *yydm, const char *jzh, const char *bxh, const char *grzhje, char *zfje,
                  char *kfje, char *xjje, char *tcje, char *jzje, char *dbjz, char *gwybz, char *tzbz);

}  // namespace medsettle
