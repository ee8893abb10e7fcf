// The exports the shell can call: name, arguments, and a runner that prints
// the status and the outputs and returns the status (1 is success).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

struct ShellExport {
  const char *name;
  size_t argc;
  const char *args;
  int (*run)(const std::vector<std::string> &args);
};

const std::vector<ShellExport> &ShellExports();

// Each area adds its exports (shell_<area>.cpp).
void AddFrameExports(std::vector<ShellExport> &table);
void AddCardExports(std::vector<ShellExport> &table);
void AddVisitExports(std::vector<ShellExport> &table);
void AddSettleExports(std::vector<ShellExport> &table);

// Prints "  NAME => RC"; returns rc.
int PrintStatus(const char *name, int rc);

}  // namespace cli
