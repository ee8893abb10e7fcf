// Writing into the areas a caller hands to an export: the interface gives
// no sizes, so each output has a documented room (medsettle.h) and nothing
// is written past it.
#pragma once

#include <cstddef>
#include <string_view>

namespace medsettle {

// The room of the amount and ratio outputs of the settlements and the
// catalogue look-ups.
inline constexpr size_t kAmountRoom = 32;

// Copies `text` into `area` (room bytes) with its terminating zero, cut to
// room - 1 bytes without splitting a double-byte CP936 character. A null
// area is not written.
void WriteCallerArea(char *area, std::string_view text, size_t room);

}  // namespace medsettle
