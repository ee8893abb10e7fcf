// The shipped library's seams: nothing is ever injected.
#include "frame/test_hook.h"

namespace medsettle {

void Seam(const char *, std::string_view) {}

}  // namespace medsettle
