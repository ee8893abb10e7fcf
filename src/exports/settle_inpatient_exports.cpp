// Entry point of the inpatient settlement.
#include <optional>
#include <string>

#include "boundary.h"
#include "frame/caller_area.h"
#include "medsettle.h"
#include "settle/inpatient.h"

using namespace medsettle;

namespace {

std::string In(const char *text) { return text ? text : ""; }

// An output the settlement did not reach is not written.
void Put(char *area, const std::optional<std::string> &text) {
  if (text) WriteCallerArea(area, *text, kAmountRoom);
}

}  // namespace

extern "C" {

MEDSETTLE_API int32_t zy_compute(const char *yydm, const char *jzh, const char *bxh, const char *jsrq,
                                 const char *grzhje, char *zfje, char *kfje, char *xjje, char *tcje,
                                 char *jzje, char *dbjz, char *gwybz, char *qfbz, char *tczgxe,
                                 char *tzbz, char *qfzf, char *fdzf) {
  InpatientOutputs out;
  // Outputs already worked out are written whatever the result.
  const int32_t rc = Guarded(Export("zy_compute"), [&] {
    return ZyCompute({In(yydm), In(jzh), In(bxh), In(jsrq), In(grzhje)}, out);
  });
  Put(zfje, out.zfje);
  Put(kfje, out.kfje);
  Put(xjje, out.xjje);
  Put(tcje, out.tcje);
  Put(jzje, out.jzje);
  Put(dbjz, out.dbjz);
  Put(gwybz, out.gwybz);
  Put(qfbz, out.qfbz);
  Put(tczgxe, out.tczgxe);
  Put(tzbz, out.tzbz);
  Put(qfzf, out.qfzf);
  Put(fdzf, out.fdzf);
  return rc;
}

}  // extern "C"
