// The shell's `help EXPORT`: what the export does and each argument's
// pinyin name in words.
#pragma once

namespace cli {

// Prints the help of the export `name`; false when there is none.
bool PrintExportHelp(const char *name);

}  // namespace cli
