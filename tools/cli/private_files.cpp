#include "private_files.h"

#include <sys/stat.h>

#include <cstdio>

#include "frame/profile.h"
#include "terminal.h"

namespace cli {

void KeepCreatedFilesPrivate() { umask(umask(0) | 077); }

void WarnIfKeyReadable(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || (st.st_mode & (S_IRGRP | S_IROTH)) == 0) return;
  auto profile = medsettle::Profile::Load(path);
  if (!profile || profile->GetString("database1", "deskey", "", 99).empty()) return;
  std::fprintf(stderr,
               "medsettle: warning: %s holds the deskey and other accounts can read it; run: chmod 600 %s\n",
               path.c_str(), ShellWord(path).c_str());
}

}  // namespace cli
