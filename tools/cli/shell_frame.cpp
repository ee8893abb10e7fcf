// Shell entries of the connection exports.
#include <cstdlib>

#include "counter_notes.h"
#include "medsettle.h"
#include "shell_table.h"

namespace cli {
namespace {

int Connect(const std::vector<std::string> &) {
  const int rc = PrintStatus("connect_server", connect_server());
  // Only -1 brings the extra note, drawn from what LastBox() holds after the call.
  if (rc == -1) NoteConnectRefusal(LastBox());
  return rc;
}
int Commit(const std::vector<std::string> &a) {
  // a[0] relies on the one argument declared in the table entry below. atoi turns a word that is
  // no number into 0, which rolls back.
  return PrintStatus("commit_hos", commit_hos(std::atoi(a[0].c_str())));
}
int Disconnect(const std::vector<std::string> &) {
  return PrintStatus("disconnect_server", disconnect_server());
}

}  // namespace

void AddFrameExports(std::vector<ShellExport> &t) {
  t.push_back({"connect_server", 0, "", Connect});
  t.push_back({"commit_hos", 1, "FLAG (1 commit, 0 roll back)", Commit});
  t.push_back({"disconnect_server", 0, "", Disconnect});
}

}  // namespace cli
