// Row authentication codes: the 8-digit MAC (sealkit's gen_mac/chk_mac) that
// parameter rows carry in their dac column and that rows the library writes
// are given, over the row's input text completed with '0' to 128 characters.
//
// Depends on nothing but sealkit.h and the standard library, so that the
// command-line tool can compile it in beside the shared libraries.
//
// The switch SettleContext.dac is the callers' business: with dac 0 they
// neither call these nor make codes, and write kPlaceholderRowCode.
//
// Limits. The key, the input and the code were held in areas of 20, 132 and
// 12 bytes; here they are std::strings, so nothing can overrun, and:
//  - key: only its first 16 characters count, as in gen_mac; a longer key
//    (the 20-byte area held at most 19 characters) is therefore accepted as
//    its first 16 digits, never refused for its length;
//  - input: used whole at any length (from 128 characters on unchanged);
//    cutting it to the old area would let two rows that differ only after
//    character 131 share a code. An input containing a zero byte cannot be
//    passed to gen_mac whole and is refused (result 1) rather than signed or
//    verified on a prefix;
//  - code: its first 8 characters count; one longer than the 11 characters
//    its area held is not a code this system wrote and is refused (result 1).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace medsettle {

inline constexpr char kPlaceholderRowCode[] = "88888888";

inline constexpr size_t kRowInputLength = 128;  // completed length
inline constexpr size_t kMaxRowCodeLength = 11;

// input followed by '0' up to 128 characters; longer inputs unchanged.
std::string CompleteRowInput(std::string_view input);

// 0: code = the 8 MAC digits of the completed input under key. 1: the key
// is not 16 decimal digits or the input holds a zero byte; code unchanged.
int MakeRowCode(const std::string &key, const std::string &input, std::string &code);

// 0: code's first 8 characters equal the MAC of the completed input
// (case-sensitive). 1 otherwise: the codes differ, the code is shorter than
// 8 or longer than 11 characters, the key is not 16 decimal digits, or the
// input holds a zero byte.
int CheckRowCode(const std::string &key, const std::string &input, const std::string &code);

// CheckRowCode, remembering the codes it found right: a check is a pure
// function of the key, the input and the code, so a row read again unchanged
// (a catalogue row each visit prices) is not worked out again. A row changed
// in any column, or a code changed, is checked anew. Bounded; it forgets all
// when full.
class CheckedRowCodes {
 public:
  int Check(const std::string &key, const std::string &input, const std::string &code);

 private:
  static constexpr size_t kBound = 1024;
  std::unordered_set<std::string> passed_;
};

}  // namespace medsettle
