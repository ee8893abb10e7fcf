// Entry points of the visit and catalogue exports. A null text counts as an
// empty one and a null output is not written, so no caller's slip can take
// the counter program down.
#include "boundary.h"
#include "frame/link.h"
#include "medsettle.h"
#include "visit/visit.h"

using namespace medsettle;

namespace {

// Makes an owned copy; the null test is needed because building a std::string from a null pointer
// is undefined.
std::string Text(const char *p) { return p ? std::string(p) : std::string(); }

}  // namespace

extern "C" {

MEDSETTLE_API int32_t in_jzxx(const char *jzbj, const char *jzh, const char *jzrq1, const char *jgbm,
                              const char *scbm, const char *ks, const char *ch, const char *tsbzdm,
                              const char *czy) {
  return Guarded(Export("in_jzxx"), [&] {
    PendingVisitNote note(Text(jzh), true);
    Outcome outcome = InJzxx({Text(jzbj), Text(jzh), Text(jzrq1), Text(jgbm), Text(scbm), Text(ks),
                              Text(ch), Text(tsbzdm), Text(czy)});
    if (outcome.ok()) note.Take();
    return outcome;
  });
}

MEDSETTLE_API int32_t in_jzmx(const char *jzbj, int32_t xh, const char *jzh, const char *yzrq,
                              const char *xmdm, const char *xmmc, const char *gg, const char *dwmc,
                              const char *dj, const char *ckdj, const char *sl, const char *zfbl,
                              const char *ysxm, const char *czy, int32_t fpgb) {
  return Guarded(Export("in_jzmx"), [&] {
    PendingVisitNote note(Text(jzh), false);
    Outcome outcome = InJzmx({Text(jzbj), xh, Text(jzh), Text(yzrq), Text(xmdm), Text(xmmc), Text(gg),
                              Text(dwmc), Text(dj), Text(ckdj), Text(sl), Text(zfbl), Text(ysxm),
                              Text(czy), fpgb});
    if (outcome.ok()) note.Take();
    return outcome;
  });
}

MEDSETTLE_API int32_t get_ypzfbl(const char *ryxz, const char *cbxz, const char *ypdm, char *zfbl,
                                 char *dj, int32_t *yplx, char *zyffbz) {
  return Guarded(Export("get_ypzfbl"), [&] {
    return GetYpzfbl(Text(ryxz), Text(cbxz), Text(ypdm), {zfbl, dj, yplx, zyffbz});
  });
}

MEDSETTLE_API int32_t get_zlzfbl(const char *ryxz, const char *cbxz, const char *zldm, char *zfbl,
                                 char *dj, int32_t *fpgbh) {
  return Guarded(Export("get_zlzfbl"), [&] {
    return GetZlzfbl(Text(ryxz), Text(cbxz), Text(zldm), {zfbl, dj, fpgbh, nullptr});
  });
}

}  // extern "C"
