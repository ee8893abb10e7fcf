// Text between the terminal (the locale's encoding) and the library (CP936).
#pragma once

#include <string>

namespace cli {

std::string ToTerminal(const std::string &cp936);
std::string FromTerminal(const std::string &text);

}  // namespace cli
