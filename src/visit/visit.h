// Visits and catalogue: the work behind in_jzxx, in_jzmx, get_ypzfbl and
// get_zlzfbl. Texts are CP936, as the caller gave them.
#pragma once

#include <cstdint>
#include <string>

#include "frame/outcome.h"

namespace medsettle {

// The visit row's caller-supplied columns, in in_jzxx's parameter order.
struct VisitRegistration {
  std::string jzbj, jzh, jzrq1, jgbm, scbm, ks, ch, tsbzdm, czy;
};

// 1 inserted (uncommitted); -200 the database refused.
Outcome InJzxx(const VisitRegistration &visit);

// One billed item, in in_jzmx's parameter order.
struct VisitItem {
  std::string jzbj;
  int32_t xh = 0;
  std::string jzh, yzrq, xmdm, xmmc, gg, dwmc, dj, ckdj, sl, zfbl, ysxm, czy;
  int32_t fpgb = 0;
};

// 1 inserted (uncommitted); -400 visit not registered; -300 no code could
// be made; -200 a database error or an amount no database can hold.
Outcome InJzmx(const VisitItem &item);

// Outputs of a catalogue lookup; a null pointer is not written.
struct RatioOutputs {
  char *zfbl = nullptr;
  char *dj = nullptr;
  int32_t *number = nullptr;  // drug: yplx; treatment: fpgbh
  char *zyffbz = nullptr;     // drugs only
};

// Room of each text output, the terminator included.
inline constexpr size_t kRatioOutputRoom = 32;

// 1 answered; -400 no catalogue row; -300 a code does not verify; -200 a
// database error.
Outcome GetYpzfbl(const std::string &ryxz, const std::string &cbxz, const std::string &ypdm,
                  const RatioOutputs &out);
Outcome GetZlzfbl(const std::string &ryxz, const std::string &cbxz, const std::string &zldm,
                  const RatioOutputs &out);

}  // namespace medsettle
