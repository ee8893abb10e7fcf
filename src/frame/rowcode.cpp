#include "rowcode.h"

#include <new>

#include "sealkit.h"

namespace medsettle {

std::string CompleteRowInput(std::string_view input) {
  std::string completed(input);
  if (completed.size() < kRowInputLength) completed.append(kRowInputLength - completed.size(), '0');
  return completed;
}

int MakeRowCode(const std::string &key, const std::string &input, std::string &code) {
  if (input.find('\0') != std::string::npos) return 1;
  const std::string completed = CompleteRowInput(input);
  char mac[9];
  if (gen_mac(key.c_str(), completed.c_str(), mac) != 0) return 1;
  code.assign(mac, 8);  // "%8.8s": exactly the 8 digits
  return 0;
}

int CheckRowCode(const std::string &key, const std::string &input, const std::string &code) {
  if (input.find('\0') != std::string::npos || code.size() > kMaxRowCodeLength) return 1;
  const std::string completed = CompleteRowInput(input);
  // chk_mac writes a zero byte into its third argument when it refuses the
  // key; it gets a copy, the caller's code stays as it is.
  char area[kMaxRowCodeLength + 1] = {};
  code.copy(area, code.size());
  return chk_mac(key.c_str(), completed.c_str(), area) == 0 ? 0 : 1;
}

int CheckedRowCodes::Check(const std::string &key, const std::string &input, const std::string &code) {
  std::string seen;
  try {
    // The key's and the code's lengths first: no two triples read alike.
    const std::string keyLength = std::to_string(key.size()), codeLength = std::to_string(code.size());
    seen.reserve(keyLength.size() + key.size() + codeLength.size() + code.size() + input.size() + 2);
    seen.append(keyLength).append(1, ':').append(key).append(codeLength).append(1, ':').append(code).append(input);
    if (passed_.count(seen) != 0) return 0;
  } catch (const std::bad_alloc &) {
    return CheckRowCode(key, input, code);
  }
  const int result = CheckRowCode(key, input, code);
  if (result != 0) return result;
  try {
    if (passed_.size() >= kBound) passed_.clear();
    passed_.insert(std::move(seen));
  } catch (const std::bad_alloc &) {
  }
  return result;
}

}  // namespace medsettle
