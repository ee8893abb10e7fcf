#include "shell_table.h"

#include <cstdio>
#include <cstdlib>

#include "medsettle.h"
#include "terminal.h"

namespace cli {
namespace {

void Status(const char *name, int rc) { std::printf("  %s => %d\n", name, rc); }

void Connect(const std::vector<std::string> &) { Status("connect_server", connect_server()); }
void Commit(const std::vector<std::string> &a) {
  Status("commit_hos", commit_hos(std::atoi(a[0].c_str())));
}
void Disconnect(const std::vector<std::string> &) { Status("disconnect_server", disconnect_server()); }

}  // namespace

const std::vector<ShellExport> &ShellExports() {
  static const std::vector<ShellExport> table = {
      {"connect_server", 0, "", Connect},
      {"commit_hos", 1, "FLAG (1 commit, 0 roll back)", Commit},
      {"disconnect_server", 0, "", Disconnect},
  };
  return table;
}

}  // namespace cli
