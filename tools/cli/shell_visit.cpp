// Shell entries of the visit exports.
#include "medsettle.h"
#include "shell_table.h"

namespace cli {

void AddVisitExports(std::vector<ShellExport> &) {}

}  // namespace cli
