// The shipped library's seams: nothing is ever injected, nothing killed.
#include "frame/test_hook.h"

namespace medsettle {

void Seam(const char *, std::string_view) {}
void CrashPoint(const char *) {}

}  // namespace medsettle
