// Shell entry of the inpatient settlement.
#pragma once

#include <vector>

#include "shell_table.h"

namespace cli {

void AddInpatientExports(std::vector<ShellExport> &table);

}  // namespace cli
