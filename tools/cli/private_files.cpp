/*
 * Narrows the process's file-creation mask and warns about a key file that other accounts can
 * read.
 */
#include "private_files.h"

#include <sys/stat.h>

#include <cstdio>

#include "admin/counter_settings.h"
#include "terminal.h"

namespace cli {

// umask returns the old mask only by setting a new one, hence the inner call; 027 becomes 077.
void KeepCreatedFilesPrivate() { umask(umask(0) | 077); }

void WarnIfKeyReadable(const std::string &path) {
  if (!medsettle::admin::KeyReadableByOthers(path)) return;
  std::fprintf(stderr,
               "medsettle: warning: %s holds the deskey and other accounts can read it; run: chmod 600 %s\n",
               path.c_str(), ShellWord(path).c_str());
}

}  // namespace cli
