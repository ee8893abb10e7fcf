// The settlement time: whatever is accepted is a real moment that prints as
// the card's 14 digits and reads back the same.
#include <cstdio>

#include "frame/datetime.h"
#include "fuzz_input.h"

using namespace medsettle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const auto t = ParseDateTime(text);
  if (!t) return 0;
  fuzz::Require(t->month >= 1 && t->month <= 12 && t->day >= 1 && t->day <= 31);
  fuzz::Require(t->hour >= 0 && t->hour <= 23 && t->minute >= 0 && t->minute <= 59);
  fuzz::Require(t->second >= 0 && t->second <= 59 && t->year >= 0 && t->year <= 9999);
  const std::string stamp = CardTimestamp(*t);
  fuzz::Require(stamp.size() == 14 && stamp.find_first_not_of("0123456789") == std::string::npos);
  char again[32];
  std::snprintf(again, sizeof again, "%04d-%02d-%02d %02d:%02d:%02d", t->year, t->month, t->day, t->hour,
                t->minute, t->second);
  const auto u = ParseDateTime(again);
  fuzz::Require(u && CardTimestamp(*u) == stamp);
  return 0;
}
