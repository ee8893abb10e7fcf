/*
 * Builds the export table once, on first use, in the order of the Add calls, and then returns that
 * same unchanging table.
 */
#include "shell_table.h"

#include <cstdio>

namespace cli {

int PrintStatus(const char *name, int rc) {
  std::printf("  %s => %d\n", name, rc);
  return rc;
}

const std::vector<ShellExport> &ShellExports() {
  static const std::vector<ShellExport> table = [] {
    std::vector<ShellExport> t;
    AddFrameExports(t);
    AddCardExports(t);
    AddVisitExports(t);
    AddSettleExports(t);
    return t;
  }();
  return table;
}

}  // namespace cli
