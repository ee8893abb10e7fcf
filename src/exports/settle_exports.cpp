// Entry points of the outpatient settlement, the card write-back and the
// refund.
#include "card/card_write.h"
#include "frame/connection.h"
#include "medsettle.h"
#include "settle/outpatient.h"
#include "settle/refund.h"

using namespace medsettle;

extern "C" {

MEDSETTLE_API int32_t mz_compute(const char *yydm, const char *jzh, const char *bxh,
                                 const char *grzhje, char *zfje, char *kfje, char *xjje, char *tcje,
                                 char *jzje, char *dbjz, char *gwybz, char *tzbz) {
  if (!RequireConnection()) return -1;
  return MzCompute(yydm, jzh, bxh, grzhje, zfje, kfje, xjje, tcje, jzje, dbjz, gwybz, tzbz);
}

MEDSETTLE_API int32_t ic_write(const char *record_head1, const char *record_head2, const char *jzh,
                               const char *bxh, const char *pay_amount, const char *record_amount,
                               const char *jzrq2, const char *jzbj) {
  if (!RequireConnection()) return -1;
  return IcWrite(record_head1, record_head2, jzh, bxh, pay_amount, record_amount, jzrq2, jzbj);
}

MEDSETTLE_API int32_t mz_ty(const char *yydm, const char *reserve, const char *bxh, const char *jzh,
                            const char *tfje, const char *kfje) {
  if (!RequireConnection()) return -1;
  return MzTy(yydm, reserve, bxh, jzh, tfje, kfje);
}

}  // extern "C"
