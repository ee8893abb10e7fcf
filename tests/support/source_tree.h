// The project's own sources, for the tests that hold the code to a rule (the
// statements' dialect, the operator's messages).
#pragma once

#include <string>
#include <vector>

namespace testenv {

// The .cpp and .h files under `dir` (a directory of the source tree),
// recursively.
std::vector<std::string> SourceFiles(const std::string &dir);

// The text of a quoted literal whose opening quote is at `open`, escapes
// undone; `end` is set after its closing quote.
std::string QuotedText(const std::string &s, size_t open, size_t &end);

}  // namespace testenv
