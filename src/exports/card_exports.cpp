// Entry point of the card read.
#include "boundary.h"
#include "card/card_read.h"
#include "medsettle.h"

using namespace medsettle;

extern "C" {

MEDSETTLE_API int32_t ic_read(char *bxh, char *xm, char *sfzh, char *jgbm, char *xb, char *csny,
                              char *dwmc, char *ryxz, char *cbxz, char *grzhje) {
  return Guarded(Export("ic_read"), [&] {
    char *const outputs[10] = {bxh, xm, sfzh, jgbm, xb, csny, dwmc, ryxz, cbxz, grzhje};
    return IcRead(outputs);
  });
}

}  // extern "C"
