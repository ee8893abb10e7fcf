// Shell entries of the card exports.
#include "medsettle.h"
#include "shell_table.h"

namespace cli {

void AddCardExports(std::vector<ShellExport> &) {}

}  // namespace cli
