// The call trace: one line per reader call appended to $MEDSETTLE_COMM_TRACE
// (format in docs/emulator.md), so tests see what reached the reader.
#pragma once

#include <string>

namespace comm {

// A text argument as the trace shows it: in double quotes, with \" \\ and
// \xNN for bytes outside printable ASCII; NULL for a null pointer.
std::string Quote(const char *text);
// Appends `line` and a line end with one write; a trace that cannot be
// written is skipped (the reader works without it).
void Trace(const std::string &line);

}  // namespace comm
