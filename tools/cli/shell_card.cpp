// Shell entries of the card exports.
#include <cstdio>

#include "medsettle.h"
#include "shell_table.h"
#include "terminal.h"

namespace cli {
namespace {

int IcRead(const std::vector<std::string> &) {
  // ic_read's outputs need 65 bytes each.
  char out[10][65] = {};
  int rc = ic_read(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9]);
  PrintStatus("ic_read", rc);
  if (rc != 1) return rc;
  const char *names[] = {"bxh", "xm", "sfzh", "jgbm", "xb", "csny", "dwmc", "ryxz", "cbxz", "grzhje"};
  for (int i = 0; i < 10; ++i) std::printf("    %-6s %s\n", names[i], ToTerminal(out[i]).c_str());
  return rc;
}

}  // namespace

void AddCardExports(std::vector<ShellExport> &t) { t.push_back({"ic_read", 0, "", IcRead}); }

}  // namespace cli
