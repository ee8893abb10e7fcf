// The scaled whole number a decimal column enters a row code as: always a
// whole number's text (or the C library's text of an infinity or NaN that
// an absurd value gives), never a fraction, never a crash.
#include "frame/text.h"
#include "fuzz_input.h"

using namespace medsettle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::string n = ScaledWholeNumber(text);
  fuzz::Require(!n.empty());
  const std::string digits = n[0] == '-' ? n.substr(1) : n;
  const bool whole = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
  fuzz::Require(whole || digits == "inf" || digits == "nan");
  return 0;
}
