// Entry point of the inpatient settlement.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "boundary.h"
#include "medsettle.h"
#include "settle/inpatient.h"

using namespace medsettle;

namespace {

// Output areas are at least this large (medsettle.h); a longer text is cut
// rather than written past the caller's area.
constexpr size_t kOutputRoom = 32;

std::string In(const char *text) { return text ? text : ""; }

void Put(char *area, const std::optional<std::string> &text) {
  if (area == nullptr || !text) return;
  const size_t n = std::min(text->size(), kOutputRoom - 1);
  std::memcpy(area, text->data(), n);
  area[n] = '\0';
}

}  // namespace

extern "C" {

MEDSETTLE_API int32_t zy_compute(const char *yydm, const char *jzh, const char *bxh, const char *jsrq,
                                 const char *grzhje, char *zfje, char *kfje, char *xjje, char *tcje,
                                 char *jzje, char *dbjz, char *gwybz, char *qfbz, char *tczgxe,
                                 char *tzbz, char *qfzf, char *fdzf) {
  InpatientOutputs out;
  // Outputs already worked out are written whatever the result.
  const int32_t rc = Guarded("zy_compute", OnFailure::kRollBack, [&] {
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
