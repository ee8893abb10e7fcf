/*
 * Copies a text into a caller's area with its zero: room 32 keeps at most 31 bytes.
 */
#include "caller_area.h"

#include <cstring>

#include "text.h"

namespace medsettle {

void WriteCallerArea(char *area, std::string_view text, size_t room) {
  if (area == nullptr || room == 0) return;
  const std::string kept = CutBytes(text, room - 1);
  std::memcpy(area, kept.c_str(), kept.size() + 1);
}

}  // namespace medsettle
