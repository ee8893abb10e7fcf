// Text between the terminal (the locale's encoding) and the library (CP936).
#pragma once

#include <string>

namespace cli {

// The terminal's encoding by the locale; UTF-8 when the locale says ASCII
// or nothing, as Chinese names cannot be shown in ASCII at all.
const char *TerminalCodeset();

std::string ToTerminal(const std::string &cp936);
std::string FromTerminal(const std::string &text);

// A word as a shell reads it back: quoted when it holds anything but plain
// characters (a path in a hint the operator copies).
std::string ShellWord(const std::string &word);

}  // namespace cli
