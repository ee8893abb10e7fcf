// Entry points of the outpatient settlement, the card write-back and the
// refund. A null text counts as an empty one and a null output goes to a
// scratch area, so no caller's slip can take the counter program down.
#include "boundary.h"
#include "frame/caller_area.h"
#include "medsettle.h"
#include "writeback/card_write.h"
#include "settle/outpatient.h"
#include "writeback/refund.h"

using namespace medsettle;

namespace {

const char *In(const char *text) { return text ? text : ""; }

struct Scratch {
  char area[kAmountRoom];
};
char *Out(char *area, Scratch &scratch) { return area ? area : scratch.area; }

}  // namespace

extern "C" {

MEDSETTLE_API int32_t mz_compute(const char *yydm, const char *jzh, const char *bxh,
                                 const char *grzhje, char *zfje, char *kfje, char *xjje, char *tcje,
                                 char *jzje, char *dbjz, char *gwybz, char *tzbz) {
  Scratch s[8];
  return Guarded(Export("mz_compute"), [&] {
    return MzCompute(In(yydm), In(jzh), In(bxh), In(grzhje), Out(zfje, s[0]), Out(kfje, s[1]),
                     Out(xjje, s[2]), Out(tcje, s[3]), Out(jzje, s[4]), Out(dbjz, s[5]),
                     Out(gwybz, s[6]), Out(tzbz, s[7]));
  });
}

MEDSETTLE_API int32_t ic_write(const char *record_head1, const char *record_head2, const char *jzh,
                               const char *bxh, const char *pay_amount, const char *record_amount,
                               const char *jzrq2, const char *jzbj) {
  return Guarded(Export("ic_write"), [&] {
    return IcWrite(In(record_head1), In(record_head2), In(jzh), In(bxh), In(pay_amount), In(record_amount),
                   In(jzrq2), In(jzbj));
  });
}

MEDSETTLE_API int32_t mz_ty(const char *yydm, const char *reserve, const char *bxh, const char *jzh,
                            const char *tfje, const char *kfje) {
  return Guarded(Export("mz_ty"), [&] {
    return MzTy(In(yydm), In(reserve), In(bxh), In(jzh), In(tfje), In(kfje));
  });
}

}  // extern "C"
