/*
 * Tells which write states still need resolving, and hashes host name plus counter directory into
 * a fixed 16-digit desk id.
 */
#include "intent.h"

#include <unistd.h>

#include <climits>
#include <ctime>

#include "frame/text.h"

namespace medsettle {

bool IsOpen(WriteState s) {
  return s == WriteState::Attempted || s == WriteState::Called || s == WriteState::Written;
}

std::string DeskId(const std::string &counterDir) {
  char host[256] = {};
  // The held-back byte of the zeroed buffer keeps a cut host name terminated.
  gethostname(host, sizeof host - 1);
  const std::string where = std::string(host) + ":" + counterDir;
  // FNV-1a: a path need not be CP936.
  unsigned long long h = 1469598103934665603ULL;
  for (unsigned char c : where) h = (h ^ c) * 1099511628211ULL;
  return Format("%016llX", h);
}

}  // namespace medsettle
