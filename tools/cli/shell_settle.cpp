// Shell entries of the settle exports.
#include "medsettle.h"
#include "shell_table.h"

namespace cli {

void AddSettleExports(std::vector<ShellExport> &) {}

}  // namespace cli
