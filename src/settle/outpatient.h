// Outpatient settlement: the split of a visit between the card and cash.
#pragma once

#include <cstdint>

namespace medsettle {

int32_t MzCompute(const char *yydm, const char *jzh, const char *bxh, const char *grzhje, char *zfje,
                  char *kfje, char *xjje, char *tcje, char *jzje, char *dbjz, char *gwybz, char *tzbz);

}  // namespace medsettle
