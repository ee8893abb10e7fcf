// Shell entries of the outpatient settlement, the card write-back and the
// refund.
#include <cstdio>

#include "medsettle.h"
#include "shell_inpatient.h"
#include "shell_table.h"

namespace cli {
namespace {

// Prints all eight outputs whatever the status is; the array is zeroed first, so an untouched
// output prints as empty. Row i of out belongs to names[i], so the call and the list must keep the
// same order.
int MzCompute(const std::vector<std::string> &a) {
  char out[8][64] = {};
  int rc = mz_compute(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), out[0], out[1], out[2],
                      out[3], out[4], out[5], out[6], out[7]);
  PrintStatus("mz_compute", rc);
  const char *names[] = {"zfje", "kfje", "xjje", "tcje", "jzje", "dbjz", "gwybz", "tzbz"};
  for (int i = 0; i < 8; ++i) std::printf("    %-6s %s\n", names[i], out[i]);
  return rc;
}

int IcWrite(const std::vector<std::string> &a) {
  return PrintStatus("ic_write", ic_write(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(),
                                   a[4].c_str(), a[5].c_str(), a[6].c_str(), a[7].c_str()));
}

int MzTy(const std::vector<std::string> &a) {
  return PrintStatus("mz_ty", mz_ty(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(),
                             a[5].c_str()));
}

}  // namespace

// Each count must match what its runner indexes without a check: a[0] to a[3], a[7] and a[5]. The
// inpatient entry is chained on at the end because ShellExports calls only this function for the
// settlement area.
void AddSettleExports(std::vector<ShellExport> &t) {
  t.push_back({"mz_compute", 4, "YYDM JZH BXH GRZHJE", MzCompute});
  t.push_back({"ic_write", 8, "HEAD1 HEAD2 JZH BXH PAY RECORD_AMOUNT 'YYYY-MM-DD HH:MM:SS' JZBJ", IcWrite});
  t.push_back({"mz_ty", 6, "YYDM RESERVE BXH JZH TFJE KFJE", MzTy});
  AddInpatientExports(t);
}

}  // namespace cli
