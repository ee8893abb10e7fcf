// Shell entry of the inpatient settlement.
#include "shell_inpatient.h"

#include <cstdio>

#include "medsettle.h"
#include "terminal.h"

namespace cli {
namespace {

// Room beyond what the export writes, so a slip shows as text, not a crash.
constexpr size_t kOutputRoom = 256;

// Runs one inpatient settlement and prints the status and all twelve outputs, whatever the status
// is. That works after a failure too, because every buffer starts as a terminated string: one the
// call leaves alone prints as empty, and tzbz prints as its starting 00. The order of the buffers
// in the call is what ties each value to its name in the list below.
int ZyCompute(const std::vector<std::string> &a) {
  char zfje[kOutputRoom] = "", kfje[kOutputRoom] = "", xjje[kOutputRoom] = "", tcje[kOutputRoom] = "",
       jzje[kOutputRoom] = "", dbjz[kOutputRoom] = "", gwybz[kOutputRoom] = "", qfbz[kOutputRoom] = "",
       tczgxe[kOutputRoom] = "", tzbz[kOutputRoom] = "00", qfzf[kOutputRoom] = "", fdzf[kOutputRoom] = "";
  const int rc = zy_compute(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(), zfje,
                            kfje, xjje, tcje, jzje, dbjz, gwybz, qfbz, tczgxe, tzbz, qfzf, fdzf);
  PrintStatus("zy_compute", rc);
  const struct {
    const char *name, *value;
  } outputs[] = {{"zfje", zfje}, {"kfje", kfje}, {"xjje", xjje},     {"tcje", tcje},
                 {"jzje", jzje}, {"dbjz", dbjz}, {"gwybz", gwybz},   {"qfbz", qfbz},
                 {"tczgxe", tczgxe}, {"tzbz", tzbz}, {"qfzf", qfzf}, {"fdzf", fdzf}};
  for (const auto &o : outputs) std::printf("  %-8s %s\n", o.name, ToTerminal(o.value).c_str());
  return rc;
}

}  // namespace

// The 5 has to cover the highest index ZyCompute reads, a[4], since the runner does not check the
// size itself.
void AddInpatientExports(std::vector<ShellExport> &t) {
  t.push_back({"zy_compute", 5, "YYDM JZH BXH JSRQ(yyyy-mm-dd) GRZHJE", ZyCompute});
}

}  // namespace cli
