// Shell entries of the visit and catalogue exports.
#include <cstdio>
#include <cstdlib>

#include "medsettle.h"
#include "shell_table.h"
#include "terminal.h"

namespace cli {
namespace {

// Room beyond what the exports write, so a slip shows as text, not a crash.
constexpr size_t kOutputRoom = 256;

// For text outputs only: the value is converted from CP936 before printing, while the integer
// outputs below go straight to printf with the same column width.
void Output(const char *name, const char *cp936) {
  std::printf("  %-8s %s\n", name, ToTerminal(cp936).c_str());
}

int InJzxx(const std::vector<std::string> &a) {
  return PrintStatus("in_jzxx", in_jzxx(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(),
                                 a[4].c_str(), a[5].c_str(), a[6].c_str(), a[7].c_str(),
                                 a[8].c_str()));
}

// XH (a[1]) and FPGB (a[14]) are passed as integers, the rest as text. atoi reads the leading
// number, so "12" gives 12 and a word without digits gives 0.
int InJzmx(const std::vector<std::string> &a) {
  return PrintStatus("in_jzmx",
              in_jzmx(a[0].c_str(), std::atoi(a[1].c_str()), a[2].c_str(), a[3].c_str(),
                      a[4].c_str(), a[5].c_str(), a[6].c_str(), a[7].c_str(), a[8].c_str(),
                      a[9].c_str(), a[10].c_str(), a[11].c_str(), a[12].c_str(), a[13].c_str(),
                      std::atoi(a[14].c_str())));
}

// Unlike the settlement runners, this one prints its outputs only when the status is 1; otherwise
// the status line stands alone.
int GetYpzfbl(const std::vector<std::string> &a) {
  char zfbl[kOutputRoom] = "", dj[kOutputRoom] = "", zyffbz[kOutputRoom] = "";
  int32_t yplx = 0;
  int rc = get_ypzfbl(a[0].c_str(), a[1].c_str(), a[2].c_str(), zfbl, dj, &yplx, zyffbz);
  PrintStatus("get_ypzfbl", rc);
  if (rc != 1) return rc;
  Output("zfbl", zfbl);
  Output("dj", dj);
  std::printf("  %-8s %d\n", "yplx", yplx);
  Output("zyffbz", zyffbz);
  return rc;
}

// Same course as GetYpzfbl, with fpgbh as the integer output and no zyffbz.
int GetZlzfbl(const std::vector<std::string> &a) {
  char zfbl[kOutputRoom] = "", dj[kOutputRoom] = "";
  int32_t fpgbh = 0;
  int rc = get_zlzfbl(a[0].c_str(), a[1].c_str(), a[2].c_str(), zfbl, dj, &fpgbh);
  PrintStatus("get_zlzfbl", rc);
  if (rc != 1) return rc;
  Output("zfbl", zfbl);
  Output("dj", dj);
  std::printf("  %-8s %d\n", "fpgbh", fpgbh);
  return rc;
}

}  // namespace

// The counts 9, 15, 3 and 3 must cover the highest index each runner reads, as none of them checks
// the size of its arguments.
void AddVisitExports(std::vector<ShellExport> &t) {
  t.push_back({"in_jzxx", 9, "JZBJ JZH JZRQ1 JGBM SCBM KS CH TSBZDM CZY", InJzxx});
  t.push_back({"in_jzmx", 15,
               "JZBJ XH JZH YZRQ XMDM XMMC GG DWMC DJ CKDJ SL ZFBL YSXM CZY FPGB", InJzmx});
  t.push_back({"get_ypzfbl", 3, "RYXZ CBXZ YPDM", GetYpzfbl});
  t.push_back({"get_zlzfbl", 3, "RYXZ CBXZ ZLDM", GetZlzfbl});
}

}  // namespace cli
