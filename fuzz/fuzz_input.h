// Splitting one fuzz input into the pieces a target needs, so that every
// byte of the input still reaches the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

class Input {
 public:
  Input(const uint8_t *data, size_t size) : rest_(reinterpret_cast<const char *>(data), size) {}

  // Up to the next 0x00 byte (consumed) or the end.
  std::string_view Piece() {
    size_t end = rest_.find('\0');
    std::string_view piece = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return piece;
  }
  int32_t Int(int32_t lo, int32_t hi) {
    if (rest_.empty()) return lo;
    const auto b = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return lo + static_cast<int32_t>(b % static_cast<unsigned>(hi - lo + 1));
  }
  std::string_view Rest() const { return rest_; }
  bool Empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// A failed property: abort so that libFuzzer keeps the input.
inline void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace fuzz
